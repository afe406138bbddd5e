/*
 * Builds the About box at fixed pixel positions and paints its picture from a JPEG resource. The
 * constructor hands the resource bytes to TJpegImage, which reads the header at once and leaves
 * decoding to the first paint. OK ends the showing through accept().
 */
#include "dialogs/day4about.h"

#include <QFile>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "dialogs/DesignFont.h"
#include "dialogs/PendingExit.h"

TAboutBox* AboutBox = nullptr;

TJpegImage::TJpegImage(QWidget* parent) : QWidget(parent) {}

void TJpegImage::SetStream(const QByteArray& stream) {
  stream_ = stream;
  header_ = duroridu::ReadJpegHeader(reinterpret_cast<const unsigned char*>(stream_.constData()),
                                     static_cast<std::size_t>(stream_.size()));
  // Drops the old picture and rearms the single decode, so the next paint works from the new
  // stream.
  picture_ = QImage();
  decodeTried_ = false;
  update();
}

std::optional<QSize> TJpegImage::StreamSize() const {
  if (!header_) return std::nullopt;
  return QSize(header_->Width, header_->Height);
}

void TJpegImage::paintEvent(QPaintEvent*) {
  if (!decodeTried_) {
    // Set before the attempt so that a failure counts too: a null picture_ alone can't tell a
    // failed decode from one not yet tried.
    decodeTried_ = true;
    if (header_)
      picture_ = duroridu::DecodeJpeg(reinterpret_cast<const unsigned char*>(stream_.constData()),
                                      static_cast<std::size_t>(stream_.size()));
  }
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), picture_);
}

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setFont(duroridu::DesignFont(20));
  label->move(left, top);
  label->adjustSize();  // labels take the size of their text
  return label;
}

QByteArray PictureStream() {
  QFile file(QStringLiteral(":/about/about.jpg"));
  // A resource that can't be opened gives an empty stream, for which ReadJpegHeader returns no
  // value, so the box shows without a picture.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : TModalDialog(parent,
                   Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  // Must come before PictureStream(): resources linked in from a static library may not be
  // registered without this call.
  Q_INIT_RESOURCE(about);
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About this Program"));
  setFont(duroridu::DesignFont(13));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  // Design values at 120 pixels per inch, used as they are.
  setFixedSize(372, 225);
  move(260, 223);

  Image1 = new TJpegImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(16, 24, 113, 153);
  Image1->SetStream(PictureStream());

  // Created before the labels because later siblings stack on top; Label1 at (176, 24) lies within
  // this frame's rectangle.
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(160, 24, 209, 137);

  Label1 = MakeLabel(this, QStringLiteral("Program created"), 176, 24);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = MakeLabel(this, QStringLiteral("by the Duroridu team"), 176, 64);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3 = MakeLabel(this, QStringLiteral("MIT licence, \u00a9 2026"), 176, 112);
  Label3->setObjectName(QStringLiteral("Label3"));

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(160, 176, 75, 25);
  BitBtn1->setDefault(true);
  BitBtn1->setFocus();
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

int TAboutBox::exec() {
  // The same box can be shown repeatedly, so focus goes back to OK wherever the last showing left
  // it.
  BitBtn1->setFocus();
  return TModalDialog::exec();
}
