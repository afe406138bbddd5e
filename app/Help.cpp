#include "app/Help.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QVariant>
#include <QWidget>

#include "app/HelpViewer.h"

namespace duroridu {

namespace {

QString helpFile;
THelpRequest last;
THelpViewer* viewer = nullptr;

// Called by the application object's destructor while every window still
// exists; the viewer has no parent, so nothing else would delete it.
void DeleteViewer() {
  delete viewer;
  viewer = nullptr;
}

THelpViewer* Viewer() {
  if (!viewer) {
    viewer = new THelpViewer;
    qAddPostRoutine(DeleteViewer);
  }
  return viewer;
}

}  // namespace

void SetHelpFile(const QString& path) {
  helpFile = path;
}
QString HelpFile() {
  return helpFile;
}

QString LocateHelpFile(const QString& programDir) {
  const QDir dir(programDir);
  const QString beside = QDir::cleanPath(dir.filePath(QStringLiteral("help/ZELM.html")));
  const QString installed =
      QDir::cleanPath(dir.filePath(QStringLiteral(DURORIDU_INSTALLED_HELP_DIR "/ZELM.html")));
  if (!QFileInfo(beside).isFile() && QFileInfo(installed).isFile()) return installed;
  return beside;
}

void HelpRequest(int command, int data) {
  last = {command, data};
  // Windows need the application object; without one there is no viewer.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  switch (command) {
    case HELP_QUIT:
      if (viewer) viewer->close();
      break;
    case HELP_FINDER:
      Viewer()->ShowTopics();
      break;
    case HELP_CONTENTS:
      Viewer()->ShowContents();
      break;
    case HELP_CONTEXT:
      Viewer()->ShowContext(data);
      break;
    default:
      break;  // not a request this viewer knows
  }
}

THelpRequest LastHelpRequest() {
  return last;
}

int HelpContextOf(const QWidget* widget) {
  return widget ? widget->property("helpContext").toInt() : 0;
}

int FindHelpContext(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (int n = HelpContextOf(widget)) return n;
  return 0;
}

QWidget* HelpViewerWindow() {
  return viewer;
}

}  // namespace duroridu
