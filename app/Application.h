// The application object's share of start-up: floating-point rules, the
// decimal separator, the application title, the look of tooltips, and the
// error box for an error that escapes a command.
#pragma once

#include <QApplication>
#include <QString>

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
