/*
 * Ends a refused or closed showing through done() with the cancel result; Escape is swallowed
 * because QDialog would otherwise turn it into reject().
 */
#include "dialogs/ModalDialog.h"

#include <QKeyEvent>

#include "dialogs/PendingExit.h"

int TModalDialog::exec() {
  if (duroridu::ExitPending()) {
    setResult(duroridu::kModalCancel);
    return duroridu::kModalCancel;
  }
  return QDialog::exec();
}

void TModalDialog::reject() {
  done(duroridu::kModalCancel);
}

void TModalDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
