// The About box: a picture and three lines about the program, closed by OK.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <optional>

#include "dialogs/JpegPicture.h"
#include "dialogs/ModalDialog.h"

class QFrame;
class QLabel;
class QPushButton;

// A picture control for a JPEG stream held in memory. The stream's header
// is read when it is set; the whole stream is decoded at the first paint and
// the picture kept for every later one. It is drawn stretched to the whole
// area of the control, not keeping its proportions. A stream that cannot be
// decoded draws nothing (and is not tried again).
class TJpegImage : public QWidget {
  Q_OBJECT

 public:
  explicit TJpegImage(QWidget* parent = nullptr);

  void SetStream(const QByteArray& stream);
  // The size from the stream's header; no value when it is unreadable.
  std::optional<QSize> StreamSize() const;
  // The decoded picture: null before the first paint or for a damaged stream.
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QByteArray stream_;
  std::optional<duroridu::TJpegHeader> header_;
  QImage picture_;
  bool decodeTried_ = false;
};

class TAboutBox : public TModalDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shows the box modally; 1 after OK or Enter, 2 after the close box (and
  // at once while the program's exit is pending).
  int exec() override;

  TJpegImage* Image1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* BitBtn1 = nullptr;
};

extern TAboutBox* AboutBox;
