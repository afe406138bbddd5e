#include "app/MessageBoxes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "dialogs/ModalDialog.h"

namespace duroridu {

namespace {

// Text wider than this wraps.
constexpr int kWrapWidth = 480;

// The access key of a caption: the character after its "&", upper case.
QChar AccessKey(const QString& caption) {
  const qsizetype mark = caption.indexOf(QLatin1Char('&'));
  return mark >= 0 && mark + 1 < caption.size() ? caption.at(mark + 1).toUpper() : QChar();
}

class TMessageBox : public TModalDialog {
 public:
  TMessageBox(QWidget* parent, const QString& caption, const QString& text, TMsgDlgType type,
              unsigned buttons)
      : TModalDialog(
            parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QLatin1String(kMessageBoxName));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);

    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (type == TMsgDlgType::Confirm) pixmap = QStyle::SP_MessageBoxQuestion;
    if (type == TMsgDlgType::Error) pixmap = QStyle::SP_MessageBoxCritical;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setProperty("standardPixmap", static_cast<int>(pixmap));

    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("Text"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(text) + 4, kWrapWidth));

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    const std::vector<std::pair<unsigned, std::pair<const char*, int>>> kinds = {
        {mbYes, {"&Yes", mrYes}}, {mbNo, {"&No", mrNo}}, {mbOK, {"OK", mrOk}}};
    for (const auto& kind : kinds) {
      if (!(buttons & kind.first)) continue;
      auto* button = new QPushButton(QString::fromLatin1(kind.second.first), this);
      button->setAutoDefault(true);
      button->setMinimumWidth(75);
      const int result = kind.second.second;
      connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
      buttonRow->addWidget(button);
      if (kind.first == mbYes) yes_ = button;
      if (kind.first == mbNo) no_ = button;
      if (kind.first == mbOK) ok_ = button;
    }
    buttonRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addSpacing(8);
    column->addLayout(buttonRow);
    column->setSizeConstraint(QLayout::SetFixedSize);

    QPushButton* enter = ok_ ? ok_ : yes_;
    if (enter) {
      enter->setDefault(true);
      enter->setFocus();
    }
    escape_ = no_ ? no_ : ok_;
  }

  // Centred on the screen of the active window (or the primary screen),
  // once the wrapped text has given the box its final size.
  void Centre() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }

 protected:
  void showEvent(QShowEvent* event) override {
    Centre();
    QDialog::showEvent(event);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      if (escape_) escape_->click();
      return;
    }
    // The access key of a button answers without Alt too: Y for "&Yes",
    // N for "&No".
    if (!(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) && !event->text().isEmpty()) {
      const QChar typed = event->text().at(0).toUpper();
      for (QPushButton* button : {yes_, no_, ok_}) {
        if (button && AccessKey(button->text()) == typed) {
          button->click();
          return;
        }
      }
    }
    TModalDialog::keyPressEvent(event);
  }

 private:
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* escape_ = nullptr;
};

QString CaptionOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Information:
      return QStringLiteral("Information");
    case TMsgDlgType::Confirm:
      return QStringLiteral("Confirm");
    case TMsgDlgType::Error:
      break;
  }
  return QStringLiteral("Error");
}

}  // namespace

// The close box gives 2, and while the program's exit is pending the box
// ends at once with 2 without showing (TModalDialog).
int MessageBoxWith(const QString& caption, const QString& text, TMsgDlgType type, unsigned buttons) {
  TMessageBox box(QApplication::activeWindow(), caption, text, type, buttons);
  // Placed when shown; until then the platform leaves its place alone.
  box.setAttribute(Qt::WA_Moved);
  return box.exec();
}

int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons) {
  return MessageBoxWith(CaptionOf(type), text, type, buttons);
}

}  // namespace duroridu
