// Shared by the tests of the Photograph window: the example photo, and
// opening a photo as the user does, waiting until the window shows it.
#pragma once

#include <QSignalSpy>
#include <QString>

#include "app/PhotoWindow.h"

namespace windowtest {

const QString kPhoto = QStringLiteral(DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg");

inline bool OpenAndWait(TPhotoWindow* window, const QString& path) {
  QSignalSpy shown(window, &TPhotoWindow::Shown);
  window->OpenPhoto(path);
  return shown.wait(60000);
}

}  // namespace windowtest
