// Start-up and the end of the run: floating-point rules, decimal separator,
// application title, the error box of an unhandled error, and the built
// program coming up and ending cleanly when its window is closed.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fpu_control.h>
#include <cfenv>
#include <stdexcept>

#include "WindowTestSupport.h"
#include "app/Application.h"
#include "app/MessageBoxes.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

using namespace duroridu;

namespace {

// A throwaway X server with a window-free desktop, for driving the built
// program as a user would. Empty when Xvfb or xdotool are missing.
class XServer {
 public:
  // Each early return leaves display_ empty, and so does a server that starts but never reports a
  // number. Callers test Display() for emptiness instead of handling an error.
  XServer() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      return;
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here 1, its standard output. No fixed number has to be agreed on, so a display
    // already in use does no harm.
    server_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(5000)) return;
    // Up to 50 waits of 100 ms give the server about 5 seconds. Waiting for a whole line, not just
    // for some bytes, keeps a half-written number from being taken.
    for (int i = 0; i < 50 && !server_.canReadLine(); ++i) server_.waitForReadyRead(100);
    const QByteArray number = server_.readLine().trimmed();
    // The server writes the bare number, so "99" and a line break become ":99", the form DISPLAY
    // needs.
    if (!number.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(number);
  }
  // The server has to outlive the programs drawing on it, so an XServer must be declared before
  // them: locals are destroyed in reverse order. If no server was started, both calls have nothing
  // to do.
  ~XServer() {
    server_.terminate();
    server_.waitForFinished(3000);
  }
  const QString& Display() const { return display_; }

  // Runs xdotool; its standard output, trimmed.
  QString Tool(const QStringList& arguments) const {
    // DISPLAY is set for this one child process; the environment of the test itself stays as it
    // was.
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // The limit also bounds "search --sync", which waits until a window matches. If none comes up
    // in 15 seconds the output is empty, and callers take an empty answer as "not found".
    tool.waitForFinished(15000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
  }

 private:
  QProcess server_;
  QString display_;
};

// Builds the environment for a started program from that of the test. Both XDG folders point to
// the same temporary folder, which must exist until the program has ended.
QProcessEnvironment ProgramEnvironment(const QString& platform, const QString& runtimeDir) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
  // Remembered window places and folders from other runs stay out.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir);
  // Inherited logging rules could switch on extra messages, and the tests compare what the program
  // writes to its standard error.
  environment.remove(QStringLiteral("QT_LOGGING_RULES"));
  return environment;
}

}  // namespace

// Qt Test calls these slots in the declared order, and runs one with a matching _data slot once
// for each row. The tests up to errorEscapingAnEventHandler call the code inside this process; the
// last three start the built program as a child process.
class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void applicationTitle_data();
  void applicationTitle();
  void decimalSeparator_data();
  void decimalSeparator();
  void separatorReadAgainWhenSettingsChange();
  void floatingPointRules();
  void errorEscapingACommand();
  void errorEscapingAnEventHandler();
  void programComesUpAndStaysUp();
  void programEndsWhenItsWindowCloses();
  void programFindsItsHelp_data();
  void programFindsItsHelp();
};

// The rows together fix the rule: drop the folder, cut at the first full stop, keep the first
// character as it is and put the rest in lower case. So "DURORIDU.EXE" gives "Duroridu", while
// "dUROridu" keeps its small d and gives "duroridu".
void TestStartup::applicationTitle_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("title");
  QTest::newRow("upper-case with extension") << "C:/Programs/DURORIDU.EXE"
                                             << "Duroridu";
  QTest::newRow("lower-case, no extension") << "/usr/bin/duroridu"
                                            << "duroridu";
  QTest::newRow("up to the first full stop") << "/opt/Canopy.Tool.v2"
                                             << "Canopy";
  QTest::newRow("mixed case") << "/x/dUROridu"
                              << "duroridu";
  QTest::newRow("one character") << "/x/Z.bin"
                                 << "Z";
  // The folder has to go before the cut at the full stop; otherwise "/x.y/Prog" would be cut
  // inside "x.y".
  QTest::newRow("dot in the folder only") << "/x.y/Prog"
                                          << "Prog";
}

void TestStartup::applicationTitle() {
  QFETCH(QString, file);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitleFor(file), title);
}

// A separator is taken over if it is one character that fits a plain char. An empty text, a longer
// one such as ",,", or U+066B, which is one character but outside that range, falls back to the
// full stop.
void TestStartup::decimalSeparator_data() {
  QTest::addColumn<QString>("point");
  QTest::addColumn<char>("separator");
  QTest::newRow("full stop") << "." << '.';
  QTest::newRow("comma") << "," << ',';
  QTest::newRow("empty") << "" << '.';
  QTest::newRow("two characters") << ",," << '.';
  QTest::newRow("Arabic decimal separator") << QString(QChar(0x066B)) << '.';
}

void TestStartup::decimalSeparator() {
  QFETCH(QString, point);
  QFETCH(char, separator);
  QCOMPARE(DecimalSeparatorFrom(point), separator);
}

void TestStartup::separatorReadAgainWhenSettingsChange() {
  // The tests run in the C locale: its separator is the full stop.
  SetDecimalSeparator(',');
  // The comma set before differs from the expected result, so the full stop can only come from a
  // fresh reading. sendEvent delivers the event before it returns, which is why the check can
  // follow without waiting.
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(qApp, &change);
  QCOMPARE(DecimalSeparator(), '.');
}

// Sets wrong floating-point rules on purpose, lets SetUpFloatingPoint replace them, then checks
// the control bits and also the outcome of a real calculation.
void TestStartup::floatingPointRules() {
  // Start from other settings: double precision, rounding toward zero.
  fpu_control_t other = _FPU_DOUBLE | _FPU_RC_ZERO | 0x3F;
  _FPU_SETCW(other);
  // The control word governs the x87 unit alone. fesetround also changes the rounding used by SSE
  // arithmetic, so both have to be put right again.
  std::fesetround(FE_TOWARDZERO);
  SetUpFloatingPoint();
  // 64-bit significand, to nearest, all six exceptions masked.
  QCOMPARE(FloatingPointControlWord() & 0x0F3F, 0x033F);
  QCOMPARE(std::fegetround(), FE_TONEAREST);
  // volatile forces the division to happen at run time, under the rules just set, and not while
  // compiling.
  volatile long double third = 1.0L;
  third /= 3.0L;
  QCOMPARE(static_cast<double>(third * 3.0L), 1.0);
  // One third has no finite binary form, so its 64-bit significand loses bits when it is rounded
  // to the 53 of a double. Were the unit still at double precision, both sides would be equal.
  QVERIFY(third != static_cast<long double>(static_cast<double>(third)));
}

// An error thrown by a command must end as one message box, with RunCommand returning normally.
// The cases cover errors with a fixed text, one that carries its own text, and a plain standard
// exception whose text is shown unchanged.
void TestStartup::errorEscapingACommand() {
  struct Case {
    std::function<void()> command;
    QString text;
  };
  const QList<Case> cases = {
      {[] { throw InputOutputError(kIoFileNotFound); }, QStringLiteral("File not found.")},
      {[] { throw OverflowError(); }, QStringLiteral("Floating point overflow.")},
      {[] { throw CommandError("Read Initial File first!!!"); },
       QStringLiteral("Read Initial File first!!!")},
      {[] { throw std::runtime_error("odd (x)"); }, QStringLiteral("odd (x)")},
  };
  for (const Case& c : cases) {
    // A new driver for each case starts with an empty Seen, so the comparison also proves that
    // exactly one box came up. An entry has the form "title|text".
    windowtest::ModalDriver box;
    RunCommand(c.command);
    QCOMPARE(box.Seen, QStringList({ApplicationTitle() + QLatin1Char('|') + c.text}));
  }
  // A command that ends normally shows nothing.
  windowtest::ModalDriver none;
  RunCommand([] {});
  // Running the event loop for 20 ms gives a box that was merely queued the chance to open and be
  // recorded.
  QTest::qWait(20);
  QVERIFY(none.Seen.isEmpty());
}

namespace {
// Throws from inside event handling, but just for QEvent::User. Other events take the usual path,
// so the object otherwise behaves like a plain QObject.
class Throwing : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw DivisionByZeroError();
    return QObject::event(event);
  }
};
}  // namespace

// The error starts below Qt's event delivery, not in a command, so it has to be caught while
// sendEvent is still running. If it got through, the comparison after it would not be reached.
void TestStartup::errorEscapingAnEventHandler() {
  Throwing target;
  windowtest::ModalDriver box;
  QEvent event(QEvent::User);
  QApplication::sendEvent(&target, &event);
  QCOMPARE(box.Seen, QStringList({ApplicationTitle() + QStringLiteral("|Floating point division by zero.")}));
  // The loop goes on.
  bool later = false;
  // A zero timer fires only when the event loop turns again, which shows that the caught error has
  // not stopped event handling.
  QTimer::singleShot(0, [&] { later = true; });
  QTRY_VERIFY(later);
}

// Runs the program without a visible screen and expects it to be still running after a while, with
// nothing unexpected on its standard error.
void TestStartup::programComesUpAndStaysUp() {
  QTemporaryDir runtime;
  QProcess program;
  program.setProcessEnvironment(ProgramEnvironment(QStringLiteral("offscreen"), runtime.path()));
  program.start(QStringLiteral(DURORIDU_PROGRAM), {});
  QVERIFY(program.waitForStarted(5000));
  // Running into the 1500 ms limit is the good outcome here: waitForFinished then returns false.
  // True would mean that the program ended by itself.
  const bool ended = program.waitForFinished(1500);
  const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
  // The program is stopped before the checks, because a failing check leaves the slot at once. Its
  // messages are read earlier still, so they cover just the time it ran undisturbed.
  program.kill();
  program.waitForFinished(3000);
  QVERIFY(!ended);
  // The offscreen platform plugin notes what it cannot do; nothing else
  // may be written.
  QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  lines.removeIf(
      [](const QString& line) { return line.startsWith(QLatin1String("This plugin does not support")); });
  QCOMPARE(lines, QStringList());
}

// Drives the real program through one session on its own X server: find the window, check its
// place, provoke an error box, dismiss it and close. The steps build on each other, so their order
// matters.
void TestStartup::programEndsWhenItsWindowCloses() {
  XServer x;
  if (x.Display().isEmpty()) QSKIP("needs Xvfb and xdotool");
  QTemporaryDir runtime;
  // A renamed copy of the program: the title follows the file name.
  const QString copy = runtime.path() + QStringLiteral("/ReNAMED.Prog");
  QVERIFY(QFile::copy(QStringLiteral(DURORIDU_PROGRAM), copy));
  // The copy must be executable by its owner, or it could not be started.
  QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);

  QProcess program;
  QProcessEnvironment environment = ProgramEnvironment(QStringLiteral("xcb"), runtime.path());
  environment.insert(QStringLiteral("DISPLAY"), x.Display());
  // A bare X server has no desktop session bus; without this libdbus keeps
  // a failed connection attempt that leak checkers report at the end.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
  program.setProcessEnvironment(environment);
  program.start(copy, {});
  QVERIFY(program.waitForStarted(5000));

  // The anchors make the pattern match the whole title and not a part of it. The search may print
  // several window numbers, one on a line; the first is used from here on.
  const QString window =
      x.Tool({"search", "--sync", "--onlyvisible", "--name", "^Calculation of Canopy Structural Parameters$"})
          .section(QLatin1Char('\n'), 0, 0);
  QVERIFY2(!window.isEmpty(), "the main window did not appear");
  // Without a window manager the window stands at its designed place,
  // with the menu bar above the 517 x 235 client area.
  const QString shell = x.Tool({"getwindowgeometry", "--shell", window});
  QVERIFY2(shell.contains(QStringLiteral("X=232")) && shell.contains(QStringLiteral("Y=179")),
           qPrintable(shell));
  QVERIFY2(shell.contains(QStringLiteral("WIDTH=517")), qPrintable(shell));
  // Takes the digits between "HEIGHT=" and the end of that line. With "HEIGHT=257" the menu bar
  // comes out as 257 - 235 = 22, which lies inside the accepted range.
  const int height = shell.section(QStringLiteral("HEIGHT="), 1).section(QLatin1Char('\n'), 0, 0).toInt();
  const int menuBar = height - 235;
  // The height of the menu bar depends on font and style, so a range is checked and the measured
  // value is used for the clicks below.
  QVERIFY2(menuBar > 10 && menuBar < 60, qPrintable(shell));

  // A bad X in the manual mode: the error box is captioned with the title.
  const QString edit1X = QString::number(338 + 26 + 20), edit1Y = QString::number(menuBar + 7 + 69 + 14);
  x.Tool({"mousemove", "--window", window, edit1X, edit1Y, "click", "1"});
  // Selecting everything first makes "abc" replace the old content instead of being added to it.
  x.Tool({"key", "ctrl+a"});
  x.Tool({"type", "abc"});
  x.Tool({"key", "Return"});
  // "ReNAMED.Prog" is cut at the full stop and put in lower case after its first letter, which
  // gives the caption "Renamed".
  const QString box = x.Tool({"search", "--sync", "--onlyvisible", "--name", "^Renamed$"});
  QVERIFY2(!box.isEmpty(), "no error box captioned Renamed");
  x.Tool({"key", "Return"});
  // The modal box blocks the main window while it is open. The pause lets it disappear before the
  // next click, which would otherwise have no effect.
  QTest::qWait(300);

  // "&Close" ends the program at once, cleanly.
  x.Tool({"mousemove", "--window", window, QString::number(436 + 30), QString::number(menuBar + 202 + 10),
          "click", "1"});
  QVERIFY2(program.waitForFinished(10000), "the program did not end");
  // Status and code count only once the process has ended, hence the wait before. A crash would
  // show in the status, an orderly end with an error in the code.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
}

void TestStartup::programFindsItsHelp_data() {
  // Where the program file lies, the name it is started by (a symbolic link
  // when it differs), where the help lies ("" for nowhere) and where the
  // program must look for it.
  QTest::addColumn<QString>("program");
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("help");
  QTest::addColumn<QString>("expected");
  QTest::newRow("build tree: beside the program") << "app/Duroridu"
                                                  << "app/Duroridu"
                                                  << "app/help/ZELM.html"
                                                  << "app/help/ZELM.html";
  QTest::newRow("installed: the data folder of the prefix") << "usr/bin/Duroridu"
                                                            << "usr/bin/Duroridu"
                                                            << "usr/share/duroridu/help/ZELM.html"
                                                            << "usr/share/duroridu/help/ZELM.html";
  QTest::newRow("lower-case command: a link, title unchanged") << "usr/bin/Duroridu"
                                                               << "usr/bin/duroridu"
                                                               << "usr/share/duroridu/help/ZELM.html"
                                                               << "usr/share/duroridu/help/ZELM.html";
  // The search starts from the file the link leads to, not from the link. From opt/d/bin it goes
  // up one folder and into share, giving opt/d/share/duroridu/help and nothing under usr.
  QTest::newRow("link from another folder") << "opt/d/bin/Duroridu"
                                            << "usr/bin/duroridu"
                                            << "opt/d/share/duroridu/help/ZELM.html"
                                            << "opt/d/share/duroridu/help/ZELM.html";
  // With no help in either place the path beside the program is still reported, so the message can
  // name a definite file.
  QTest::newRow("missing: the viewer names the file beside the program") << "usr/bin/Duroridu"
                                                                         << "usr/bin/Duroridu"
                                                                         << ""
                                                                         << "usr/bin/help/ZELM.html";
}

void TestStartup::programFindsItsHelp() {
  QFETCH(QString, program);
  QFETCH(QString, command);
  QFETCH(QString, help);
  QFETCH(QString, expected);
  // Two folders keep the program's settings out of the tree in which it looks for its help.
  QTemporaryDir root, runtime;
  // The program sees its own folder with every link resolved.
  const QDir dir(QFileInfo(root.path()).canonicalFilePath());
  // Copies a file to a place below the temporary root. The folders are made first because
  // QFile::copy does not create them.
  const auto place = [&](const QString& source, const QString& target) {
    QVERIFY(dir.mkpath(QFileInfo(dir.filePath(target)).path()));
    QVERIFY(QFile::copy(source, dir.filePath(target)));
  };
  place(QStringLiteral(DURORIDU_PROGRAM), program);
  QFile::setPermissions(dir.filePath(program),
                        QFile::permissions(dir.filePath(program)) | QFileDevice::ExeOwner);
  if (!help.isEmpty()) place(QStringLiteral(DURORIDU_HELP_DIR "/ZELM.html"), help);
  // A link is needed just where the two names differ; otherwise the command is the program file
  // itself.
  if (command != program) {
    QVERIFY(dir.mkpath(QFileInfo(dir.filePath(command)).path()));
    QVERIFY(QFile::link(dir.filePath(program), dir.filePath(command)));
  }

  QProcess run;
  run.setProcessEnvironment(ProgramEnvironment(QStringLiteral("offscreen"), runtime.path()));
  // With this option the program prints what it found and ends by itself, so no window has to be
  // closed.
  run.start(dir.filePath(command), {QStringLiteral("--check-help")});
  QVERIFY2(run.waitForFinished(20000), "the program did not end");
  const QString found = QFileInfo(dir.filePath(expected)).absoluteFilePath();
  // The whole output is compared, so an extra line would fail too. The title stays "Duroridu" even
  // when the command is the link "duroridu", because it follows the file behind the link.
  QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput()),
           QStringLiteral("title: Duroridu\nhelp: %1\n").arg(found));
  // The exit code reports the search: 0 when the help was found, 1 when it is missing. In the
  // second case the missing path is also named on the standard error.
  QCOMPARE(run.exitCode(), help.isEmpty() ? 1 : 0);
  if (help.isEmpty())
    QVERIFY(QString::fromLocal8Bit(run.readAllStandardError())
                .contains(QStringLiteral("%1 was not found").arg(found)));
}

DURORIDU_WINDOW_TEST_MAIN(TestStartup)

#include "tst_startup.moc"
