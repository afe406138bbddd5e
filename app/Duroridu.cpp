// The program: start-up, the event loop, and the end of the run.
#include <QApplication>
#include <QIcon>

#include <cfenv>

#include "app/Application.h"
#include "app/Help.h"
#include "app/Zelm2.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"

int main(int argc, char** argv) {
  duroridu::SetUpFloatingPoint();
  duroridu::ReadDecimalSeparator();

  duroridu::TApplication app(argc, argv);
  // The title comes from the program file's name; it names the program in
  // the task bar and captions the error box.
  QApplication::setApplicationName(duroridu::ApplicationTitle());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/duroridu.xpm")));
  duroridu::InstallApplicationStyle(app);

  duroridu::SetHelpFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/ZELM.html"));

  // The floating-point rules stand whatever the creation of a window does to
  // them.
  std::fenv_t environment;
  std::fegetenv(&environment);
  Form1 = new TForm1;
  AboutBox = new TAboutBox;
  TrCor = new TTrCor;
  std::fesetenv(&environment);
  duroridu::SetUpFloatingPoint();

  Form1->show();
  const int result = QApplication::exec();

  duroridu::QuitHelp();
  delete TrCor;
  TrCor = nullptr;
  delete AboutBox;
  AboutBox = nullptr;
  delete Form1;
  Form1 = nullptr;
  return result;
}
