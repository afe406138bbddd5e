#include "dialogs/dia1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialogs/PendingExit.h"

// Placeholder implementation.
TTrCor* TrCor = nullptr;

TTrCor::TTrCor(QWidget* parent) : QDialog(parent) {
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  Edit1 = new QLineEdit(this);
  Button1 = new QPushButton(QStringLiteral("DEFAULT"), this);
  Memo1 = new QPlainTextEdit(this);
  Button2 = new QPushButton(QStringLiteral("IGNORE"), this);
  setWindowTitle(QStringLiteral("Transmission correction"));
}

int TTrCor::ShowModal() {
  if (duroridu::ExitPending()) return duroridu::kModalCancel;
  return exec();
}
