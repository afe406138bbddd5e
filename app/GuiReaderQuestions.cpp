#include "app/GuiReaderQuestions.h"

#include <QLineEdit>
#include <QMetaObject>

#include "app/Application.h"
#include "app/MessageBoxes.h"
#include "app/Zelm2.h"
#include "dialogs/PendingExit.h"
#include "dialogs/dia1.h"
#include "util/NumberText.h"

namespace duroridu {

CorrectionAnswer TGuiReaderQuestions::ShowCorrectionDialog(int /*line*/) {
  // The dialog's modal results are the values of CorrectionChoice.
  const auto choice = static_cast<CorrectionChoice>(TrCor->ShowModal());
  // OK with an untouched field corrects nothing: the reader asks again.
  if (choice == CorrectionChoice::Ignore)
    ++ignored_;
  else if (choice == CorrectionChoice::Default || (choice == CorrectionChoice::Ok && CorrectionModified()))
    ++corrected_;
  return choice;
}

std::string TGuiReaderQuestions::CorrectionText() {
  return TrCor->Edit1->text().toStdString();
}

char TGuiReaderQuestions::CorrectionSeparator() {
  return DecimalSeparator();
}

bool TGuiReaderQuestions::CorrectionModified() {
  return TrCor->Edit1->isModified();
}

void TGuiReaderQuestions::ClearCorrection() {
  // Replacing the text also clears the modified flag (clear() would leave an
  // undo step behind that counts as a change).
  TrCor->Edit1->setText(QString());
  TrCor->Edit1->setModified(false);
}

bool TGuiReaderQuestions::ConfirmTooManyHeaders(int /*line*/) {
  return MessageDlg(QStringLiteral("Too many headers! Please check the input file. If other lines are OK - "
                                   "press NO. Exit programm?"),
                    TMsgDlgType::Confirm, mbYes | mbNo) == mrYes;
}

void TGuiReaderQuestions::ShowEnterValueError(int /*line*/) {
  MessageDlg(QStringLiteral("Enter transmittion value! "), TMsgDlgType::Error, mbOK);
}

void TGuiReaderQuestions::RequestExit() {
  SetExitPending(true);
  if (Form1) QMetaObject::invokeMethod(Form1, &QWidget::close, Qt::QueuedConnection);
}

void TGuiReaderQuestions::ZeroTransmittance(int line, double angle) {
  TrCor->ShowRecord(QStringLiteral("Line %1, angle %2")
                        .arg(line)
                        .arg(QString::fromStdString(FormatGeneral(angle, DecimalSeparator()))));
}

void TGuiReaderQuestions::Warn(int line, const std::string& text) {
  warnings_.push_back({line, text});
}

TReadSummary TGuiReaderQuestions::Summary(const QString& fileName) const {
  return TReadSummary{fileName, ignored_, corrected_, warnings_};
}

}  // namespace duroridu
