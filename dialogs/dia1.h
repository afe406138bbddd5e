// The transmission correction dialog: what becomes of a zero transmittance.
#pragma once

#include <QPointer>

#include "dialogs/ModalDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TTrCor : public TModalDialog {
  Q_OBJECT

 public:
  explicit TTrCor(QWidget* parent = nullptr);

  // Shows the dialog modally; returns a duroridu::CorrectionChoice value:
  // 1 (OK), 2 (DEFAULT, or any close without a button, or at once while the
  // program's exit is pending) or 5 (IGNORE).
  int ShowModal();

  QPushButton* OKBtn = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button2 = nullptr;
  // Beside the field: which record is zero ("Line 12, angle 37").
  QLabel* RecordLabel = nullptr;

  // The record the next showing is about; empty when it is not known.
  void ShowRecord(const QString& record);

  // Ends the showing with result r and remembers the control that had the
  // focus, so the next showing returns it there.
  void done(int r) override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void ApplyColours();

  bool shownBefore_ = false;
  QPointer<QWidget> lastFocus_;
};

extern TTrCor* TrCor;
