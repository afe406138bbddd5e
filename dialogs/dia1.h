// The transmission correction dialog: what becomes of a zero transmittance.
#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TTrCor : public QDialog {
  Q_OBJECT

 public:
  explicit TTrCor(QWidget* parent = nullptr);

  // Shows the dialog modally; returns 1 (OK), 2 (DEFAULT, or any close
  // without a button, or at once while the program's exit is pending) or
  // 5 (IGNORE).
  int ShowModal();

  QPushButton* OKBtn = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;

  // Ends the showing with result r and remembers the control that had the
  // focus, so the next showing returns it there.
  void done(int r) override;
  // A close without a button (the window system's close request) gives the
  // cancel result 2, the same as DEFAULT.
  void reject() override;

 protected:
  // Esc does nothing: the dialog has no cancel button.
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColours();

  bool shownBefore_ = false;
  QPointer<QWidget> lastFocus_;
};

extern TTrCor* TrCor;
