// The transmission correction dialog: what becomes of a zero transmittance.
#pragma once

#include <QDialog>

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
};

extern TTrCor* TrCor;
