// Shared by the tests of the Photograph window: the example photo, and
// opening a photo as the user does, waiting until the window shows it.
#pragma once

#include <QSignalSpy>
#include <QString>

#include "ProgramWindows.h"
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

}  // namespace windowtest
