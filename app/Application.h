// The application object's share of start-up: floating-point rules, the
// decimal separator, the application title, the look of tooltips, and the
// error box for an error that escapes a command.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "util/ExtendedArithmetic.h"

namespace duroridu {

// The decimal separator for a locale's decimal point text: its one
// character when it is a single ASCII character, else '.'.
// DecimalSeparatorFrom(",")  -> ','
// DecimalSeparatorFrom("")   -> '.'
// DecimalSeparatorFrom("..") -> '.'
char DecimalSeparatorFrom(const QString& decimalPoint);
// The window's decimal separator: the one of the user's regional settings,
// '.' until read. The window passes it to every number it reads or writes.
void SetDecimalSeparator(char separator);
char DecimalSeparator();
// Takes the decimal separator from the user's current regional settings.
void ReadDecimalSeparator();

// The title for a program file: its name without folder and without
// everything from the first full stop on, every character after the first
// in lower case.
// ApplicationTitleFor("C:/Bin/DURORIDU.EXE") -> "Duroridu"
// ApplicationTitleFor("/usr/bin/duroridu")    -> "duroridu"
QString ApplicationTitleFor(const QString& programFile);
// The title of the running program (from its program file).
QString ApplicationTitle();

// What the command line asks for. Without arguments the main window opens.
enum class TStartRequest { Window, CheckHelp, Help, Version, UsageError };
struct TCommandLine {
  TStartRequest Request = TStartRequest::Window;
  // For UsageError: what was wrong, as "unrecognised option '--x'".
  QString Error;
  // The unknown option has two dashes, so it is none of Qt's own options
  // either: the error stands before the window system is asked.
  bool LongOption = false;
};
// Reads the program's options from its arguments (the program name first):
// -h/--help, --version and --check-help; help and version win over the rest.
// Needs no application object, so it runs before the window system is
// touched; Qt's own options must have been taken out of `arguments` for
// anything else to be judged (the arguments of the application object are).
// ReadCommandLine({"duroridu"})             -> Window
// ReadCommandLine({"duroridu", "--bogus"})  -> UsageError, "unrecognised option '--bogus'"
TCommandLine ReadCommandLine(const QStringList& arguments);
// The text of --help for the program started as `program`: GNU style,
// "Usage:" first.
QString CommandLineHelp(const QString& program);
// The text of --version: name and version, copyright and licence.
QString VersionText(const QString& version);
// For --check-help: runs on the offscreen platform when there is no display
// to show the window on and no platform was chosen.
void UseOffscreenPlatformWithoutDisplay();

// Tooltip timing of the program: shown after 500 ms of rest.
constexpr int kHintPause = 500;
// ... and hidden again after 2500 ms.
constexpr int kHintHidePause = 2500;
// Installs the application style that gives the tooltip pause above.
void InstallApplicationStyle(QApplication& app);

// The error box for an error that ends a command: caption the application
// title, error icon, one OK; the text gains its full stop (ErrorBoxText).
void ShowUnhandledError(const std::string& message);

// Runs one command; an error escaping it is shown in the error box above
// and the program goes on.
void RunCommand(const std::function<void()>& command);

// The program's application object. Besides QApplication it rereads the
// decimal separator when the regional settings change, and it reports an
// error escaping an event handler instead of ending the program.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

 protected:
  bool event(QEvent* event) override;
};

}  // namespace duroridu
