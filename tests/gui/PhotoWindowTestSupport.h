// Shared by the tests of the Photograph window: the example photo, and
// opening a photo as the user does, waiting until the window shows it.
#pragma once

#include <QSignalSpy>
#include <QString>
#include <optional>

#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/PhotoWindow.h"
#include "app/Zelm2.h"

namespace windowtest {

const QString kPhoto = QStringLiteral(DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg");

inline bool OpenAndWait(TPhotoWindow* window, const QString& path) {
  QSignalSpy shown(window, &TPhotoWindow::Shown);
  window->OpenPhoto(path);
  return shown.wait(60000);
}

// The program's windows made anew and the Photograph window opened from the
// menu, as the user opens it; null when it does not show.
inline TPhotoWindow* OpenPhotoWindow() {
  if (!CreateProgramWindows()) return nullptr;
  Form1->Photograph1->trigger();
  TPhotoWindow* window = Form1->PhotoWindow();
  return window && window->isVisible() ? window : nullptr;
}

// Reads `path` in the main window as the user does ("Clear Fields", then
// "Read Initial File" with Return to every box) and calculates; the number
// of boxes that came up.
inline int ReadAndCalculate(const QString& path) {
  Form1->Button4Click();
  Form1->OpenDialog1->Chooser = [path](const QString&) -> std::optional<QStringList> {
    return QStringList{path};
  };
  int boxes = 0;
  {
    ModalDriver driver({Key(Qt::Key_Return)});
    Form1->Button1Click();
    boxes = static_cast<int>(driver.Seen.size());
  }
  Form1->Button3Click();
  return boxes;
}

}  // namespace windowtest
