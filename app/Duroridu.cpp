// The program: start-up, the event loop, and the end of the run.
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <QStringList>

#include <cfenv>
#include <cstdio>

#include "app/Application.h"
#include "app/Help.h"
#include "app/Zelm2.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"

namespace {

constexpr int kExitUsage = 2;

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int UsageError(const QString& program, const QString& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
               qPrintable(message), qPrintable(program));
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version before anything touches the window system, so
  // they work without a display.
  const QString program = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "duroridu")).fileName();
  const duroridu::TCommandLine early = duroridu::ReadCommandLine(ArgumentsOf(argc, argv));
  if (early.Request == duroridu::TStartRequest::Help) {
    std::fputs(qPrintable(duroridu::CommandLineHelp(program)), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (early.Request == duroridu::TStartRequest::Version) {
    std::fputs(qPrintable(duroridu::VersionText(QStringLiteral(DURORIDU_VERSION))), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (early.Request == duroridu::TStartRequest::UsageError && early.LongOption)
    return UsageError(program, early.Error);
  if (early.Request == duroridu::TStartRequest::CheckHelp) duroridu::UseOffscreenPlatformWithoutDisplay();

  duroridu::SetUpFloatingPoint();
  duroridu::ReadDecimalSeparator();

  duroridu::TApplication app(argc, argv);
  // Qt has taken its own options (-platform, -style, ...) out: what is left
  // must be the program's.
  const duroridu::TCommandLine commandLine = duroridu::ReadCommandLine(QCoreApplication::arguments());
  if (commandLine.Request == duroridu::TStartRequest::UsageError)
    return UsageError(program, commandLine.Error);
  // The title comes from the program file's name; it names the program in
  // the task bar and captions the error box.
  QApplication::setApplicationName(duroridu::ApplicationTitle());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/duroridu.xpm")));
  // Ties the windows to the installed desktop entry (its name and icon in
  // the task bar of Wayland desktops).
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.duroridu.duroridu"));
  duroridu::InstallApplicationStyle(app);

  duroridu::SetHelpFile(duroridu::LocateHelpFile(QCoreApplication::applicationDirPath()));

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
  // --check-help, for checking an installation: once the window is up, tell
  // the title and the help file, and end (status 1 if the help is missing).
  if (commandLine.Request == duroridu::TStartRequest::CheckHelp)
    QTimer::singleShot(0, [] {
      const QString file = duroridu::HelpFile();
      const bool found = QFileInfo(file).isFile() && QFileInfo(file).isReadable();
      std::printf("title: %s\nhelp: %s\n", qPrintable(duroridu::ApplicationTitle()), qPrintable(file));
      if (!found) std::fprintf(stderr, "The help file %s was not found.\n", qPrintable(file));
      std::fflush(stdout);
      QCoreApplication::exit(found ? 0 : 1);
    });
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
