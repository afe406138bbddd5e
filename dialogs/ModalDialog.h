// The rules every modal window of the program shares: the window system's
// close request gives the cancel result 2, Escape does nothing (no window
// has a cancel button), and while the program's exit is pending a showing
// ends at once with 2.
#pragma once

#include <QDialog>

class TModalDialog : public QDialog {
  Q_OBJECT

 public:
  using QDialog::QDialog;

  int exec() override;
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
