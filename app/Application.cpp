/*
 * Holds what the desktop program needs around its windows: start options, title, decimal
 * separator, widget style and the last catch for errors. ReadCommandLine only turns the arguments
 * into a request and leaves acting on it to the caller. The separator is one process-wide value,
 * read from the system locale and read again when TApplication sees a locale change. Errors from
 * commands and from event handlers both end in ShowUnhandledError, which shows them in a message
 * box titled with the program's name.
 */
#include "app/Application.h"

#include <QCommandLineParser>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include <fpu_control.h>
#include <atomic>
#include <cfenv>
#include <exception>

#include "app/MessageBoxes.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu {

// Accepts a single printable ASCII character other than the space, because the result must fit one
// char. So "," gives ',', while an empty text, a longer one or the Arabic separator U+066B falls
// back to '.'.
char DecimalSeparatorFrom(const QString& decimalPoint) {
  if (decimalPoint.size() != 1) return '.';
  const char16_t c = decimalPoint.at(0).unicode();
  if (c <= 32 || c >= 127) return '.';
  return static_cast<char>(c);
}

namespace {
// Atomic, so that a thread reading the separator while a locale change stores a new one sees
// either the old or the new value.
std::atomic<char> window_separator{'.'};
}  // namespace

// Stores the character as it is; the filtering happens in DecimalSeparatorFrom, so a caller with
// another source must pass a usable one.
void SetDecimalSeparator(char separator) {
  window_separator.store(separator);
}

char DecimalSeparator() {
  return window_separator.load();
}

void ReadDecimalSeparator() {
  SetDecimalSeparator(DecimalSeparatorFrom(QLocale::system().decimalPoint()));
}

// Cuts at the first dot, not the last, and lowers all but the first letter, which keeps its case:
// "/opt/DURORIDU.x86.bin" gives "Duroridu", but "duroridu" stays as it is.
QString ApplicationTitleFor(const QString& programFile) {
  QString name = QFileInfo(programFile).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

// Qt knows the file path only once the application object exists, so this must not be called
// before that.
QString ApplicationTitle() {
  return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

// The first argument must be the program's name, which the parser skips. The order of the branches
// is the precedence: help, version, a bad option, a stray argument, then the check. With none of
// them, Request keeps the value it has in a new TCommandLine.
TCommandLine ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // With this mode "-help" means "--help"; by default Qt would read it as the short options h, e,
  // l and p.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption checkHelp(QStringLiteral("check-help"));
  parser.addOptions({help, version, checkHelp});
  const bool parsed = parser.parse(arguments);
  TCommandLine line;
  // Help and version as soon as they are asked for, whatever else stands
  // there (GNU tools do the same).
  if (parser.isSet(help)) {
    line.Request = TStartRequest::Help;
  } else if (parser.isSet(version)) {
    line.Request = TStartRequest::Version;
  } else if (!parsed || !parser.unknownOptionNames().isEmpty()) {
    line.Request = TStartRequest::UsageError;
    // The parser's own text stands when no unknown option is involved, as for "--check-help=1",
    // where a value follows an option that takes none.
    line.Error = parser.errorText();
    // The option as it was written: "-x", "-bogus" or "--bogus=1".
    const QStringList unknown = parser.unknownOptionNames();
    // Finds the argument behind the first unknown name, since the parser reports the name without
    // dashes or value: "--bogus=1" is reduced to "bogus" for the comparison but quoted whole. The
    // search starts at 1 to pass over the program's name.
    for (qsizetype i = 1; i < arguments.size() && !unknown.isEmpty(); ++i) {
      const QString& argument = arguments.at(i);
      // What follows a bare "--" is positional, so it cannot be the unknown option.
      if (argument == QStringLiteral("--")) break;
      QString name = argument;
      while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
      name = name.section(QLatin1Char('='), 0, 0);
      if (argument.startsWith(QLatin1Char('-')) && name == unknown.first()) {
        line.Error = QStringLiteral("unrecognised option '%1'").arg(argument);
        line.LongOption = argument.startsWith(QStringLiteral("--"));
        break;
      }
    }
  } else if (!parser.positionalArguments().isEmpty()) {
    line.Request = TStartRequest::UsageError;
    line.Error = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first());
  } else if (parser.isSet(checkHelp)) {
    line.Request = TStartRequest::CheckHelp;
  }
  return line;
}

// The options are listed by hand, so a change to those registered in ReadCommandLine has to be
// repeated here.
QString CommandLineHelp(const QString& program) {
  return QStringLiteral(
             "Usage: %1 [OPTION]\n"
             "Estimate leaf area index and leaf angles from canopy light transmittance:\n"
             "the desktop program. Without an option it opens the main window.\n"
             "\n"
             "  -h, --help        display this help and exit\n"
             "      --version     output version information and exit\n"
             "      --check-help  for checking an installation: open the main window,\n"
             "                    print its title and the help file found, and exit;\n"
             "                    without a display it runs offscreen\n"
             "\n"
             "Qt's own options, such as -platform and -style, are taken as well.\n"
             "\n"
             "Exit status: 0 if OK, 1 if --check-help finds no help file,\n"
             "2 on an unknown option or argument.\n"
             "\n"
             "The command line tool is duroridu-cli. Full documentation: man Duroridu,\n"
             "or Help in the program.\n")
      .arg(program);
}

QString VersionText(const QString& version) {
  return QStringLiteral(
             "Duroridu %1\n"
             "Copyright (C) 2026 The Duroridu developers.\n"
             "License MIT: <https://opensource.org/licenses/MIT>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n")
      .arg(version);
}

// Must run before the QApplication is constructed, as Qt picks its platform plugin there. A
// platform already named in QT_QPA_PLATFORM is kept, and a variable set to an empty text counts as
// unset.
void UseOffscreenPlatformWithoutDisplay() {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

namespace {

// Adjusts the style it wraps in two places, the tooltip delay and group boxes, and passes
// everything else through. Caption and frame have to agree: drawComplexControl asks this class's
// own subControlRect for the label, so the gap in the frame follows the indent.
class TDuroriduStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return kHintPause;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  // Group boxes: an etched frame that stands out on any background, its top
  // line through the middle of the caption, the caption a little indented.
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    // Label and check box move by the same amount, which keeps their spacing; centred and
    // right-aligned captions stay where the base style puts them.
    if (control == CC_GroupBox && (part == SC_GroupBoxLabel || part == SC_GroupBoxCheckBox)) {
      const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
      if (box && (box->textAlignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft)
        rect.translate(kCaptionIndent, 0);
    }
    return rect;
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    if (box->subControls & SC_GroupBoxFrame) {
      const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
      QRect frame = box->rect;
      // A label from y = 0 with height 16 has its centre at 7, so the top line starts there;
      // without a caption the frame fills the whole box.
      if (!box->text.isEmpty()) frame.setTop(label.center().y());
      QRegion clip(box->rect);
      // Leaves out the caption with 2 pixels on either side, so the top line stops short of the
      // text instead of crossing it.
      if (!box->text.isEmpty()) clip -= QRegion(label.adjusted(-2, 0, 2, 0));
      painter->save();
      painter->setClipRegion(clip);
      painter->setBrush(Qt::NoBrush);
      painter->setPen(box->palette.color(QPalette::Dark));
      // Two outlines one pixel apart give the etched look. A drawn QRect outline reaches one pixel
      // past its width, hence the insets: for a frame 100 wide from x = 0, the dark one covers 0
      // to 98 and the light one 1 to 99.
      painter->drawRect(frame.adjusted(0, 0, -2, -2));
      painter->setPen(box->palette.color(QPalette::Light));
      painter->drawRect(frame.adjusted(1, 1, -1, -1));
      painter->restore();
    }
    // The base style gets a copy without the frame flag; with it, its own frame would be drawn as
    // well.
    QStyleOptionGroupBox rest = *box;
    rest.subControls &= ~SC_GroupBoxFrame;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
  }

 private:
  static constexpr int kCaptionIndent = 7;
};

}  // namespace

void InstallApplicationStyle(QApplication& app) {
  // The platform's own style with the program's tooltip pause; the
  // application takes ownership of it.
  app.setStyle(new TDuroriduStyle);
}

void ShowUnhandledError(const std::string& message) {
  MessageBoxWith(ApplicationTitle(), QString::fromStdString(ErrorBoxText(message)), TMsgDlgType::Error, mbOK);
}

// Ends a failed command with a message box, so the caller continues normally and cannot tell
// failure from success. Exceptions of other types pass through.
void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (const CommandError& error) {
    ShowUnhandledError(error.message());
  } catch (const std::exception& error) {
    ShowUnhandledError(error.what());
  }
}

// QApplication keeps the reference to argc, so argc and argv must outlive this object.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  // Every command already reports its own errors; this catches what an
  // event handler outside a command lets escape, so the loop goes on.
  try {
    return QApplication::notify(receiver, event);
  } catch (const CommandError& error) {
    ShowUnhandledError(error.message());
  } catch (const std::exception& error) {
    ShowUnhandledError(error.what());
  }
  // After an error the event is reported as not handled.
  return false;
}

bool TApplication::event(QEvent* event) {
  // The event still goes on to QApplication, so Qt's own handling of the change is kept.
  if (event->type() == QEvent::LocaleChange) ReadDecimalSeparator();
  return QApplication::event(event);
}

}  // namespace duroridu
