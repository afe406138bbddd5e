#include "app/Help.h"

#include <QVariant>
#include <QWidget>

// Placeholder implementation.
namespace duroridu {
namespace {
QString helpFile;
THelpRequest last;
}  // namespace
void SetHelpFile(const QString& path) { helpFile = path; }
QString HelpFile() { return helpFile; }
void HelpRequest(int command, int data) { last = {command, data}; }
THelpRequest LastHelpRequest() { return last; }
int HelpContextOf(const QWidget* widget) { return widget ? widget->property("helpContext").toInt() : 0; }
int FindHelpContext(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (int n = HelpContextOf(widget)) return n;
  return 0;
}
QWidget* HelpViewerWindow() { return nullptr; }
}  // namespace duroridu
