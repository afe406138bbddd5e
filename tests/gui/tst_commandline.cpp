// The window program's command line: the options read, and the program run
// without a display for --help, --version, --check-help and usage errors.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "WindowTestSupport.h"
#include "app/Application.h"

using namespace duroridu;

namespace {

struct TRun {
  int Status = -1;
  QString Out, Err;
};

// The program with no display at all: no X, no Wayland, no platform chosen.
TRun RunWithoutDisplay(const QStringList& arguments) {
  QTemporaryDir runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(QString::fromLatin1(name));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(DURORIDU_PROGRAM), arguments);
  TRun run;
  if (!program.waitForFinished(30000)) return run;
  if (program.exitStatus() == QProcess::NormalExit) run.Status = program.exitCode();
  run.Out = QString::fromLocal8Bit(program.readAllStandardOutput());
  run.Err = QString::fromLocal8Bit(program.readAllStandardError());
  return run;
}

}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void readsTheOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("error");
    const auto add = [](const char* name, QStringList arguments, TStartRequest request,
                        const char* error = "") {
      arguments.prepend(QStringLiteral("duroridu"));
      QTest::newRow(name) << arguments << static_cast<int>(request) << QString::fromLatin1(error);
    };
    add("nothing: the window", {}, TStartRequest::Window);
    add("-h", {"-h"}, TStartRequest::Help);
    add("help wins over the rest", {"--bogus", "--check-help", "--help"}, TStartRequest::Help);
    add("--version", {"--version"}, TStartRequest::Version);
    add("--check-help", {"--check-help"}, TStartRequest::CheckHelp);
    add("unknown long option", {"--bogus=1"}, TStartRequest::UsageError, "unrecognised option '--bogus=1'");
    add("unknown short option", {"-x"}, TStartRequest::UsageError, "unrecognised option '-x'");
    add("an argument", {"plot.txt"}, TStartRequest::UsageError, "unexpected argument 'plot.txt'");
    add("after --, not an option", {"--", "--help"}, TStartRequest::UsageError,
        "unexpected argument '--help'");
  }
  void readsTheOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, request);
    QFETCH(QString, error);
    const TCommandLine line = ReadCommandLine(arguments);
    QCOMPARE(static_cast<int>(line.Request), request);
    QCOMPARE(line.Error, error);
  }

  void helpAndVersionNeedNoDisplay() {
    const TRun help = RunWithoutDisplay({QStringLiteral("--help")});
    QCOMPARE(help.Status, 0);
    QVERIFY2(help.Out.startsWith(QStringLiteral("Usage: Duroridu [OPTION]\n")), qPrintable(help.Out));
    for (const char* option : {"-h, --help", "--version", "--check-help"})
      QVERIFY2(help.Out.contains(QString::fromLatin1(option)), option);

    const TRun version = RunWithoutDisplay({QStringLiteral("--version")});
    QCOMPARE(version.Status, 0);
    const QStringList lines = version.Out.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("Duroridu " DURORIDU_VERSION));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("Copyright (C) ")));
    QVERIFY(version.Out.contains(QStringLiteral("License MIT")));
  }

  void anUnknownLongOptionIsAUsageErrorWithoutADisplay() {
    const TRun run = RunWithoutDisplay({QStringLiteral("--bogus")});
    QCOMPARE(run.Status, 2);
    QCOMPARE(run.Out, QString());
    QCOMPARE(run.Err,
             QStringLiteral(
                 "Duroridu: unrecognised option '--bogus'\nTry 'Duroridu --help' for more information.\n"));
  }

  void checkHelpRunsOffscreenWithoutADisplay() {
    const TRun run = RunWithoutDisplay({QStringLiteral("--check-help")});
    QCOMPARE(run.Status, 0);
    QVERIFY2(run.Out.startsWith(QStringLiteral("title: Duroridu\nhelp: ")), qPrintable(run.Out + run.Err));
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestCommandLine)

#include "tst_commandline.moc"
