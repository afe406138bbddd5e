#include "dialogs/dia1.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

#include "dialogs/DesignFont.h"
#include "dialogs/PendingExit.h"
#include "input/CorrectionChoice.h"

TTrCor* TrCor = nullptr;

namespace {

using duroridu::CorrectionChoice;

constexpr int kResultOk = static_cast<int>(CorrectionChoice::Ok);
constexpr int kResultDefault = static_cast<int>(CorrectionChoice::Default);
constexpr int kResultIgnore = static_cast<int>(CorrectionChoice::Ignore);

// The explanation shown above the field. The first two lines end with a
// blank, as they always have.
const char* const kExplanation[] = {
    "The value of transmittance of this circle/angular range is 0 ! It should be ",
    "corrected in order to allow program to calculate further. ",
    "You have 3 possibility :",
    "1. Enter your own value of transmittance and press OK.",
    "2. Press IGNORE and currebt circle will be excluded from calculation or",
    "3. Press DEFAULT to set the transmission value of current circle to 0.000001",
};

QPushButton* MakeButton(const char* caption, const QRect& where, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setGeometry(where);
  // A focused button is pressed by Enter as well as by space.
  button->setAutoDefault(true);
  return button;
}

// The explanation's font: the stand-in for the designed font, 8 points at
// the dialog's 120 pixels per inch (13 pixels), narrowed where the stand-in
// is wider than the designed font, so that each of the six lines fits the
// text box on one line as designed.
QFont ExplanationFont(const QStringList& lines, const QPlainTextEdit* memo) {
  const qreal margin = memo->document()->documentMargin();
  const int room = memo->width() - 2 * memo->frameWidth() - static_cast<int>(2 * margin + 0.5) - 2;
  auto widest = [&lines](const QFont& font) {
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return width;
  };
  QFont font = duroridu::DesignFont(13);
  for (int stretch = 98; widest(font) > room && stretch >= 80; stretch -= 2) font.setStretch(stretch);
  for (int pixels = 12; widest(font) > room && pixels >= 9; --pixels) font.setPixelSize(pixels);
  return font;
}

}  // namespace

TTrCor::TTrCor(QWidget* parent)
    : TModalDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("Transmission correction"));
  // Laid out at 120 pixels per inch; the coordinates are used as they stand.
  setFixedSize(486, 238);

  // Created in tab order: OK, the field, DEFAULT, the text box, IGNORE.
  OKBtn = MakeButton("OK", QRect(33, 198, 93, 30), this);
  OKBtn->setDefault(true);

  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(96, 160, 209, 28);
  Edit1->setFixedHeight(28);
  Edit1->setFont(duroridu::DesignFont(17));
  // Every change the user makes counts as a modification, an undo back to
  // the text the program set included.
  connect(Edit1, &QLineEdit::textEdited, Edit1, [this] { Edit1->setModified(true); });

  Button1 = MakeButton("DEFAULT", QRect(256, 198, 92, 30), this);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(16, 8, 457, 137);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WordWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setTabChangesFocus(true);
  QStringList lines;
  for (const char* line : kExplanation) lines << QString::fromLatin1(line);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  Memo1->setFont(ExplanationFont(lines, Memo1));

  Button2 = MakeButton("IGNORE", QRect(144, 198, 92, 30), this);

  RecordLabel = new QLabel(this);
  RecordLabel->setObjectName(QStringLiteral("RecordLabel"));
  RecordLabel->setGeometry(313, 156, 160, 36);
  RecordLabel->setWordWrap(true);
  RecordLabel->setFont(duroridu::DesignFont(13));
  RecordLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  setTabOrder(OKBtn, Edit1);
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Memo1);
  setTabOrder(Memo1, Button2);

  connect(OKBtn, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(Button1, &QPushButton::clicked, this, [this] { done(kResultDefault); });
  connect(Button2, &QPushButton::clicked, this, [this] { done(kResultIgnore); });

  ApplyColours();
}

// The window and the text box take the button-face colour; the field writes
// in the window-text colour.
void TTrCor::ApplyColours() {
  const QPalette system = QApplication::palette(this);
  const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

  QPalette window = system;
  for (QPalette::ColorGroup group : groups)
    window.setBrush(group, QPalette::Window, system.brush(group, QPalette::Button));
  setPalette(window);

  QPalette memo = window;
  for (QPalette::ColorGroup group : groups)
    memo.setBrush(group, QPalette::Base, system.brush(group, QPalette::Button));
  Memo1->setPalette(memo);

  QPalette edit = window;
  for (QPalette::ColorGroup group : groups)
    edit.setBrush(group, QPalette::Text, system.brush(group, QPalette::WindowText));
  Edit1->setPalette(edit);
}

void TTrCor::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ApplicationPaletteChange) ApplyColours();
}

void TTrCor::ShowRecord(const QString& record) {
  RecordLabel->setText(record);
}

int TTrCor::ShowModal() {
  // While the program's exit is pending, exec() ends at once with 2.
  if (duroridu::ExitPending()) return exec();
  if (!shownBefore_) {
    shownBefore_ = true;
    // The first showing centres the dialog on the screen; later showings
    // leave it where it was, so a place the user chose stays. Moving it
    // also keeps the dialog from being placed anew on every showing.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // With its native window in place the dialog knows its frame, where
      // the window system tells it before the first showing.
      winId();
      QRect frame(QPoint(0, 0), frameGeometry().size());
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
    OKBtn->setFocus();
  } else if (lastFocus_) {
    lastFocus_->setFocus();
  }
  return exec();
}

void TTrCor::done(int r) {
  if (QWidget* focus = focusWidget()) lastFocus_ = focus;
  QDialog::done(r);
}
