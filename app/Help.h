// Help requests to the program's help viewer. The viewer is a window of its
// own showing the HTML help file; a request does not wait for it.
#pragma once

#include <QString>

class QWidget;

namespace duroridu {

// Command numbers of a help request.
constexpr int HELP_CONTEXT = 1;   // data: the context number of a topic
constexpr int HELP_QUIT = 2;      // data: 0; the program no longer needs help
constexpr int HELP_CONTENTS = 3;  // data: 0; the contents topic
constexpr int HELP_FINDER = 11;   // data: 0; the help topics window

// The one help file of the program; set once at start-up.
void SetHelpFile(const QString& path);
// Where the help file of a program in `programDir` lies, found relative to
// the program so that a moved tree keeps working: help/ZELM.html beside it
// (the build tree), else ../share/duroridu/help/ZELM.html (installed in
// PREFIX/bin). Neither exists: the first, so the viewer names it as missing.
QString LocateHelpFile(const QString& programDir);
QString HelpFile();

// Hands a request to the viewer (never reports a failure to the caller).
void HelpRequest(int command, int data);

inline void ShowHelpTopics() {
  HelpRequest(HELP_FINDER, 0);
}
inline void ShowHelpContents() {
  HelpRequest(HELP_CONTENTS, 0);
}
inline void ShowHelpTopic(int context) {
  HelpRequest(HELP_CONTEXT, context);
}
inline void QuitHelp() {
  HelpRequest(HELP_QUIT, 0);
}

// The last request handed to the viewer (for tests).
struct THelpRequest {
  int Command = 0;
  int Data = 0;
};
THelpRequest LastHelpRequest();

// The help context number of a widget: its "helpContext" property, 0 if none.
int HelpContextOf(const QWidget* widget);
// F1: from `widget` up through its parents to the first non-zero context.
int FindHelpContext(const QWidget* widget);

// The viewer's window, or nullptr before the first request (for tests).
QWidget* HelpViewerWindow();

}  // namespace duroridu
