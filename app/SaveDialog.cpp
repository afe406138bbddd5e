#include "app/SaveDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "app/FitReport.h"
#include "app/MessageBoxes.h"

using namespace duroridu;

void TSaveDialog::accept() {
  auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) {
    QFileDialog::accept();
    if (!selectedFiles().isEmpty()) Chosen = selectedFiles().first();
    return;
  }
  QString error;
  const QString path = TypedSavePath(edit->text(), directory().absolutePath(), defaultSuffix(), &error);
  if (path.isEmpty()) {
    MessageDlg(error, TMsgDlgType::Error, mbOK);
    return;
  }
  if (QFileInfo(path).isDir()) {
    setDirectory(path);
    edit->clear();
    return;
  }
  if (QFileInfo::exists(path) &&
      MessageDlg(QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path)),
                 TMsgDlgType::Confirm, mbYes | mbNo) != mrYes)
    return;
  Chosen = path;
  QDialog::accept();
}
