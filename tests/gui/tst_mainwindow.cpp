// Window tests of the main window: its look, keyboard and hints, and every
// command from reading a file to the clipboard, with the message boxes, the
// open-file, colour and correction dialogs driven as a user would.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <deque>
#include <functional>

#include "ProgramWindows.h"
#include "WindowTestSupport.h"
#include "app/Application.h"
#include "app/GuiReaderQuestions.h"
#include "app/Help.h"
#include "app/MessageBoxes.h"
#include "app/Zelm2.h"
#include "dialogs/PendingExit.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "model/Measurements.h"
#include "util/NumberText.h"

using namespace duroridu;
using namespace windowtest;

namespace {

// DURORIDU_TEST_DATA is a string literal given by the build, so the compiler joins it to "/gui/"
// before QStringLiteral sees it. Data("road.txt") is therefore the data directory followed by
// /gui/road.txt.
QString Data(const char* name) {
  return QStringLiteral(DURORIDU_TEST_DATA "/gui/") + QLatin1String(name);
}

// Types a name into the open-file dialog and presses Enter.
ModalDriver::Action TypeFileName(const QString& name, QString* shownName = nullptr) {
  // The name is copied into the action, but shownName is kept as a plain pointer. The string it
  // points to must still exist when the dialog opens, which is later than this call; the callers
  // pass a local of the test that also holds the driver.
  return [name, shownName](QWidget* window) {
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // The field is found by the object name Qt gives it in its own file dialog; a native dialog
    // has no such child. Closing the window here ends the modal loop, so the test fails instead of
    // waiting for an answer.
    if (!edit) {
      QTest::qFail("no file name field", __FILE__, __LINE__);
      window->close();
      return;
    }
    // Read before the text is replaced, so the caller sees the name the dialog proposed on
    // opening.
    if (shownName) *shownName = edit->text();
    // Typed into the focused field, the name replaces the selection in the
    // file list.
    window->activateWindow();
    // An inactive window gives only a warning, and the typing is still tried, because the key
    // below is sent straight to the edit field.
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
      qWarning("the open-file dialog is not active");
    edit->setFocus();
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
  };
}
// Types a transmittance into TrCor and presses OK.
ModalDriver::Action Correct(const QString& value) {
  // The window passed in is ignored, since the correction dialog is the global TrCor. The value
  // goes in as separate key presses, so the field counts as modified by the user, which setText
  // would not do. The keys add to what the field holds, so it must be empty when the dialog opens.
  return [value](QWidget*) {
    TrCor->Edit1->setFocus();
    QTest::keyClicks(TrCor->Edit1, value);
    TrCor->OKBtn->click();
  };
}

// The driver records a box as "caption|text". This gives the part from the bar on, and the caller
// puts the caption in front: "Information" + MessageText("a.txt") is "Information|a.txt".
QString MessageText(const char* text) {
  return QStringLiteral("|") + QLatin1String(text);
}

void ClearTable() {
  // The table counts from 1 and its last valid index is kSlots itself, hence the <= in the loop.
  // Slots beyond the count are reset too, because tests look at records directly without going by
  // MeasurementCount.
  for (int slot = 1; slot <= TMeasurementTable::kSlots; ++slot) Measurements[slot] = TMeasurement{};
  Measurements.MeasurementCount = 0;
}

// Shows the hint a resting pointer would show on `widget` ("" for none).
QString HintOf(QWidget* widget) {
  // Any hint left from an earlier widget is dismissed first, so that its text is not taken for
  // this one.
  QToolTip::hideText();
  QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
  // QApplication hands a tooltip event up from the widget to its parents until one accepts it. A
  // control without a hint of its own therefore yields its group box's hint, and the event stays
  // unaccepted when nobody up to the window has one.
  QApplication::sendEvent(widget, &event);
  // Accepted when the widget or one of its parents showed a hint.
  const QString text = event.isAccepted() ? QToolTip::text() : QString();
  QToolTip::hideText();
  return text;
}

}  // namespace

// QtTest runs the private slots in the order of declaration and fills a test's rows from the slot
// of the same name ending in _data. The tests share the global windows Form1 and TrCor and the
// global Measurements table, so init() puts these back before each test and each row. What init()
// leaves alone, such as the window colour or the name last chosen in OpenDialog1, a test must
// restore or not rely on.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void windowLayout();
  void tabOrderAndFirstFocus();
  void hints();
  void messageBoxResults_data();
  void messageBoxResults();
  void messageBoxLook();
  void messageBoxesCloseAtOnceWhileExitPending();
  void roadFromFileToClipboard();
  void openDialogKeepsTheFirstNameAndReadsOnlyIt();
  void cancelledOpenEndsQuietly();
  void quotedNameOpensTheFile_data();
  void quotedNameOpensTheFile();
  void missingFileReportsAndKeepsEdit7();
  void devicesAndFifosAreRefusedAtOnce();
  void pendingExitAfterTooManyHeaders();
  void busyCursorIsLiftedForTheReadersQuestions();
  void calculateWithoutDataClearsResults();
  void floatingPointErrorClearsResults();
  void statusLineTellsTheCautions();
  void manualMode_data();
  void manualMode();
  void enterInEdit1RunsManualMode_data();
  void enterInEdit1RunsManualMode();
  void copyResultsWithoutResults();
  void clearFields();
  void editCommandsWithButtonFocus();
  void editCommandsOnFields();
  void editMenuFromTheKeyboard_data();
  void editMenuFromTheKeyboard();
  void rightClickOnAButtonKeepsTheFocus();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void backgroundColour();
  void helpRequests();
  void contextMenus();
  void closingEndsWithoutQuestion();
};

void TestMainWindow::initTestCase() {
  // The windows are made once for the whole run. If this fails QtTest skips the test functions,
  // which use Form1 and TrCor without checking them.
  QVERIFY(windowtest::CreateProgramWindows());
}

void TestMainWindow::cleanupTestCase() {
  windowtest::DestroyProgramWindows();
}

void TestMainWindow::init() {
  // A test may leave an exit pending, and while it is pending message boxes close without being
  // shown, so the driver of the next test would have nothing to answer.
  SetExitPending(false);
  ClearTable();
  // Edit1 is missing from this list because it starts with the text "1", set below.
  for (QLineEdit* field : {Form1->Edit2, Form1->Edit4, Form1->Edit5, Form1->Edit6, Form1->Edit7})
    field->setText(QString());
  Form1->Edit1->setText(QStringLiteral("1"));
  TrCor->Edit1->setText(QString());
  TrCor->Edit1->setModified(false);
  // With no Chooser the real open-file dialog appears. The tests install lambdas that capture
  // their own locals by reference, so a Chooser left over from an earlier test would use variables
  // that are gone.
  Form1->OpenDialog1->Chooser = nullptr;
  // Several tests end with the main window closed. Keys are sent to the window handle and follow
  // the focus, so the window must be both visible and active.
  if (!Form1->isVisible()) Form1->show();
  QVERIFY(Activate(Form1));
}

void TestMainWindow::windowLayout() {
  QCOMPARE(Form1->windowTitle(), QStringLiteral("Calculation of Canopy Structural Parameters"));
  QCOMPARE(Form1->ClientArea()->size(), QSize(517, 235));
  // QRect::bottom() is top + height - 1, so the first row below the menu bar is bottom() + 1: a
  // bar 21 pixels high at the top ends at 20 and the client area starts at 21.
  QCOMPARE(Form1->ClientArea()->geometry().top(), Form1->menuBar()->geometry().bottom() + 1);
  // Equal limits mean that the user cannot resize the window.
  QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
  QCOMPARE(Form1->Color(), QColor(0, 191, 0));
  QCOMPARE(Form1->property("helpContext").toInt(), 1);
  QVERIFY(!Form1->windowIcon().isNull());

  // One expected control. The place is relative to the parent, so a control in a group box is
  // measured from the corner of that box, and the font height is in pixels.
  struct Control {
    QWidget* widget;
    QWidget* parent;
    QString text;
    QRect place;
    int pixels;
    bool bold;
  };
  TForm1& f = *Form1;
  QWidget* client = f.ClientArea();
  // An entry with client as its parent lies directly on the client area, the others inside
  // GroupBox2 or GroupBox3. Moving a control in the form means changing its entry here as well.
  const QList<Control> controls = {
      {f.GroupBox2, client, "Input from File - Bisection Method", {13, 7, 293, 208}, 16, true},
      {f.Edit4, f.GroupBox2, "", {130, 78, 98, 28}, 15, false},
      {f.Edit5, f.GroupBox2, "", {130, 111, 98, 28}, 15, false},
      {f.Edit6, f.GroupBox2, "", {130, 143, 98, 28}, 15, false},
      {f.StaticText2, f.GroupBox2, "X-value", {11, 85, 49, 20}, 15, false},
      {f.StaticText3, f.GroupBox2, "LAI", {11, 118, 23, 20}, 15, false},
      {f.StaticText4, f.GroupBox2, "Mean Leaf Angle", {11, 150, 105, 20}, 15, false},
      {f.Button3, f.GroupBox2, "CACULATE NOW!", {98, 52, 130, 20}, 15, false},
      {f.Button1, f.GroupBox2, "Read Initial File", {98, 26, 130, 20}, 15, false},
      {f.Button2, f.GroupBox2, "Copy results", {20, 182, 111, 20}, 15, true},
      {f.Button4, f.GroupBox2, "Clear Fields", {143, 182, 111, 20}, 15, true},
      {f.BitBtn1, client, "&Close", {436, 202, 60, 20}, 10, false},
      {f.GroupBox3, client, "Manual Input", {338, 7, 144, 176}, 16, true},
      {f.StaticText1, f.GroupBox3, "INPUT:  X-value", {26, 53, 99, 20}, 15, false},
      {f.Edit1, f.GroupBox3, "1", {26, 69, 98, 28}, 15, false},
      {f.StaticText5, f.GroupBox3, "OUTPUT : MLA", {26, 98, 97, 20}, 15, false},
      {f.Edit2, f.GroupBox3, "", {26, 115, 98, 28}, 15, false},
      {f.Button5, f.GroupBox3, "DO IT", {46, 150, 60, 20}, 16, true},
      {f.Edit7, client, "", {319, 195, 104, 24}, 10, false},
  };
  for (const Control& c : controls) {
    const QString name = c.widget->objectName();
    QVERIFY2(c.widget->parentWidget() == c.parent, qPrintable(name));
    // Labels, buttons and line edits share a "text" property, so one call reads them all. A group
    // box has a title instead, and without the next line its text would come back empty.
    QString text = c.widget->property("text").toString();
    if (auto* box = qobject_cast<QGroupBox*>(c.widget)) text = box->title();
    QVERIFY2(text == c.text, qPrintable(name + ": " + text));
    const QRect place = c.widget->geometry();
    QVERIFY2(place.topLeft() == c.place.topLeft() && place.height() == c.place.height(), qPrintable(name));
    // A static text grows to its caption in the substitute font.
    if (qobject_cast<QLabel*>(c.widget))
      QVERIFY2(place.width() >= c.place.width(), qPrintable(name));
    else
      QVERIFY2(place.width() == c.place.width(), qPrintable(name));
    // pixelSize() is -1 for a font set in points, so this also checks that the size was given in
    // pixels and does not change with the screen resolution.
    QVERIFY2(c.widget->font().pixelSize() == c.pixels, qPrintable(name));
    QVERIFY2(c.widget->font().bold() == c.bold, qPrintable(name));
  }
  // The fields that show results are read-only; the editing tests rely on this when they try to
  // cut from and paste into Edit5.
  for (QLineEdit* field : {f.Edit4, f.Edit5, f.Edit6, f.Edit2}) QVERIFY(field->isReadOnly());
  for (QLineEdit* field : {f.Edit1, f.Edit7}) QVERIFY(!field->isReadOnly());
  QCOMPARE(f.Button3->palette().color(QPalette::ButtonText), QColor(Qt::red));
  QVERIFY(!f.BitBtn1->icon().isNull());
  QVERIFY(!f.Memo1->isVisible());
  QCOMPARE(f.Memo1->toPlainText(), QStringLiteral("Memo1\n"));
  // With neither a default nor an autoDefault button, Enter cannot press a button that lacks the
  // focus. In Edit1 the key is thus free to start the manual calculation.
  for (QPushButton* button : f.findChildren<QPushButton*>()) {
    QVERIFY(!button->isDefault());
    QVERIFY(!button->autoDefault());
  }
  // Static texts follow the window's colour, edit fields keep their own.
  QCOMPARE(f.StaticText2->palette().color(QPalette::Window), QColor(0, 191, 0));
  QVERIFY(f.Edit4->palette().color(QPalette::Base) != QColor(0, 191, 0));

  // Each menu becomes one string, "title:item,item", where an item is its text, "=" and its
  // shortcut, and a separator is "-". The Undo item reads "&Undo=Ctrl+Z"; an item without a
  // shortcut ends in "=". toString() gives the portable key names, so the result does not depend
  // on the language of the system.
  QStringList menus;
  for (QAction* menu : f.menuBar()->actions()) {
    QStringList items;
    for (QAction* item : menu->menu()->actions())
      items << (item->isSeparator() ? QStringLiteral("-")
                                    : item->text() + QLatin1Char('=') + item->shortcut().toString());
    menus << menu->text() + QLatin1Char(':') + items.join(QLatin1Char(','));
  }
  QCOMPARE(menus, QStringList({"&File:E&xit=", "&Edit:&Undo=Ctrl+Z,-,Cu&t=Ctrl+X,&Copy=Ctrl+C,&Paste=Ctrl+V",
                               "Format:Bckg Colour=", "&View:Fit &report...=Ctrl+R,&Photograph...=",
                               "&Help:&Theory=,&About...="}));
  QStringList popup;
  for (QAction* item : f.PopupMenu1->actions())
    popup << item->text() + QLatin1Char('=') + item->shortcut().toString();
  QCOMPARE(popup, QStringList({"Cu&t=Ctrl+X", "&Copy=Ctrl+C", "&Paste=Ctrl+V"}));
}

void TestMainWindow::tabOrderAndFirstFocus() {
  // A fresh window puts the focus in Edit4 when first shown.
  TForm1 fresh;
  // A separate window is needed because Form1 has been shown before and its focus has been moved
  // by other tests.
  fresh.show();
  QVERIFY(QTest::qWaitForWindowActive(&fresh));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(fresh.Edit4));

  // The twelve stops form a closed ring: the walk starts from Edit4, which has the focus now, and
  // the last Tab must come back to it. Read-only fields are stops too.
  const QList<QWidget*> round = {fresh.Edit5,   fresh.Edit6,   fresh.Button3, fresh.Button1,
                                 fresh.Button2, fresh.Button4, fresh.BitBtn1, fresh.Edit1,
                                 fresh.Edit2,   fresh.Button5, fresh.Edit7,   fresh.Edit4};
  for (QWidget* expected : round) {
    // Sent to the window and not to a widget, so the key reaches whatever has the focus at that
    // moment, as a real key press does.
    QTest::keyClick(fresh.windowHandle(), Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == expected,
             qPrintable(QStringLiteral("expected ") + expected->objectName() + QStringLiteral(", got ") +
                        (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none")));
  }
  fresh.close();
  // The activation went to the second window, so it is handed back to the shared one.
  Form1->activateWindow();
}

void TestMainWindow::hints() {
  TForm1& f = *Form1;
  const QString groupHint = QStringLiteral("See Help (or Doubleclick)");
  const QString xHint = QStringLiteral("Parameter representing Leaf Angle Distribution.");
  const QString manualHint =
      QStringLiteral("Parameter representing Leaf Angle Distribution. Default x=1 (spherical distribution)");
  // For StaticText4, Button3 and Button4 the expected text is the same as that of their group box,
  // so the check holds whether the hint is their own or inherited. BitBtn1 and Edit7 lie outside
  // the group boxes and must show none, which also rules out a hint on the client area or the
  // window.
  const QList<QPair<QWidget*, QString>> expected = {
      {f.GroupBox2, groupHint},
      {f.Edit4, xHint},
      {f.Edit5, QStringLiteral("Leaf Area Index")},
      {f.Edit6, QStringLiteral("See Help")},
      {f.StaticText2, xHint},
      {f.StaticText4, groupHint},
      {f.Button3, groupHint},
      {f.Button1, QStringLiteral("Opens file with data and reads it")},
      {f.Button2, QStringLiteral("Copying values of X, LAI and MLA to Clipboard")},
      {f.Button4, groupHint},
      {f.StaticText1, manualHint},
      {f.Edit1, manualHint},
      {f.StaticText5, QStringLiteral("Mean Leaf inclination Angle")},
      {f.Button5, QStringLiteral("Calculate MLA")},
      {f.BitBtn1, QString()},
      {f.Edit7, QString()},
  };
  for (const auto& [widget, hint] : expected)
    QVERIFY2(HintOf(widget) == hint, qPrintable(widget->objectName()));
  // Times are in milliseconds: a hint stays for 2.5 seconds and appears after the pointer has
  // rested for half a second.
  QCOMPARE(f.Button1->toolTipDuration(), 2500);
  QCOMPARE(f.GroupBox2->toolTipDuration(), 2500);
  QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
}

// The results are the bare numbers MessageDlg returns: 1 for OK, 2 for the close box, 6 for Yes
// and 7 for No. Escape is not the same as the close box: it gives 1 in a box with OK alone and 7
// in a Yes/No box.
void TestMainWindow::messageBoxResults_data() {
  QTest::addColumn<unsigned>("buttons");
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("result");
  // A value streamed into a row must have exactly the type of its column, so the button sets are
  // first stored as unsigned.
  const unsigned ok = mbOK;
  const unsigned yesNo = mbYes | mbNo;
  QTest::newRow("OK: Enter") << ok << "Enter" << 1;
  QTest::newRow("OK: Escape") << ok << "Escape" << 1;
  QTest::newRow("OK: close box") << ok << "Close" << 2;
  QTest::newRow("Yes/No: Enter") << yesNo << "Enter" << 6;
  QTest::newRow("Yes/No: Escape") << yesNo << "Escape" << 7;
  QTest::newRow("Yes/No: close box") << yesNo << "Close" << 2;
  QTest::newRow("Yes/No: click No") << yesNo << "&No" << 7;
  QTest::newRow("Yes/No: Tab to No, Enter") << yesNo << "Tab Enter" << 7;
  // The access keys answer without Alt too.
  QTest::newRow("Yes/No: Y") << yesNo << "Y" << 6;
  QTest::newRow("Yes/No: N") << yesNo << "N" << 7;
  QTest::newRow("Yes/No: Alt+N") << yesNo << "Alt+N" << 7;
  QTest::newRow("OK: a letter does nothing, then Enter") << ok << "Y Enter" << 1;
}

void TestMainWindow::messageBoxResults() {
  QFETCH(unsigned, buttons);
  QFETCH(QString, action);
  QFETCH(int, result);
  // The action's name is turned into something the driver can do. A name that matches no branch is
  // taken as the caption of a button to click, as with "&No".
  ModalDriver::Action act;
  if (action == QLatin1String("Enter"))
    act = Key(Qt::Key_Return);
  else if (action == QLatin1String("Escape"))
    act = Key(Qt::Key_Escape);
  else if (action == QLatin1String("Close"))
    act = CloseBox();
  else if (action == QLatin1String("Y"))
    act = Key(Qt::Key_Y);
  else if (action == QLatin1String("N"))
    act = Key(Qt::Key_N);
  else if (action == QLatin1String("Alt+N"))
    act = Key(Qt::Key_N, Qt::AltModifier);
  else if (action == QLatin1String("Y Enter"))
    act = [](QWidget* window) {
      // The keys go to the window, so the focused button gets them, as it would from a keyboard.
      QTest::keyClick(window->windowHandle(), Qt::Key_Y);
      // Should Y close the box by mistake, Enter is not sent to a closed window, and the
      // comparison of the result reports the error.
      if (window->isVisible()) QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    };
  else if (action == QLatin1String("Tab Enter"))
    act = [](QWidget* window) {
      // The focus starts on Yes, so one Tab takes it to No and Enter then answers 7 instead of 6.
      QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
      QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    };
  else
    act = Click(action);
  // The driver has to exist before the box opens, because MessageDlg does not return until the box
  // is answered.
  ModalDriver driver({act});
  QCOMPARE(MessageDlg(QStringLiteral("Question?"), TMsgDlgType::Confirm, buttons), result);
  QCOMPARE(driver.Seen, QStringList({"Confirm|Question?"}));
}

void TestMainWindow::messageBoxLook() {
  struct Look {
    TMsgDlgType type;
    QString caption;
    QStyle::StandardPixmap icon;
  };
  const QList<Look> looks = {{TMsgDlgType::Information, "Information", QStyle::SP_MessageBoxInformation},
                             {TMsgDlgType::Confirm, "Confirm", QStyle::SP_MessageBoxQuestion},
                             {TMsgDlgType::Error, "Error", QStyle::SP_MessageBoxCritical}};
  // Eighty times "word " is 400 characters, or 399 without the last blank: too long for one line
  // of the box.
  const QString longText = QStringLiteral("word ").repeated(80).trimmed();
  for (const Look& look : looks) {
    // These are filled from inside the box while it is open and compared after it has closed.
    int icon = -1;
    QStringList buttons;
    QRect place;
    QSize textSize;
    ModalDriver driver({[&](QWidget* window) {
      // The label keeps the number of its QStyle standard pixmap in a property, so the icon can be
      // checked without comparing images.
      icon = window->findChild<QLabel*>(QStringLiteral("Icon"))->property("standardPixmap").toInt();
      for (auto* button : window->findChildren<QPushButton*>()) buttons << button->text();
      place = window->frameGeometry();
      textSize = window->findChild<QLabel*>(QStringLiteral("Text"))->size();
      window->close();
    }});
    MessageDlg(longText, look.type, mbYes | mbNo);
    QCOMPARE(driver.Seen, QStringList({look.caption + QLatin1Char('|') + longText}));
    QCOMPARE(icon, static_cast<int>(look.icon));
    QCOMPARE(buttons, QStringList({"&Yes", "&No"}));
    // Centred on the screen; the long text wraps onto several lines.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // A box of odd width or height cannot be centred exactly; two pixels in all, across and down
    // together, are allowed for rounding.
    QVERIFY2((place.center() - centre).manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                              .arg(place.x())
                                                                              .arg(place.y())
                                                                              .arg(place.width())
                                                                              .arg(place.height())));
    // More than three lines' height proves that the text was wrapped and not cut off or laid out
    // in one long line.
    QVERIFY(textSize.height() > 3 * QFontMetrics(QApplication::font()).height());
  }
}

void TestMainWindow::messageBoxesCloseAtOnceWhileExitPending() {
  SetExitPending(true);
  // A driver without actions still records the boxes that appear, so an empty Seen at the end
  // shows that none opened.
  ModalDriver driver;
  // The answer is 2, the same as for the close box, whatever the buttons are. For the reader's
  // question this counts as No.
  QCOMPARE(MessageDlg(QStringLiteral("x"), TMsgDlgType::Confirm, mbYes | mbNo), 2);
  QCOMPARE(MessageDlg(QStringLiteral("x"), TMsgDlgType::Error, mbOK), 2);
  TGuiReaderQuestions questions;
  QVERIFY(!questions.ConfirmTooManyHeaders(1));
  QVERIFY(driver.Seen.isEmpty());
}

void TestMainWindow::roadFromFileToClipboard() {
  const QString file = Data("road.txt");
  QString nameFieldAtOpen;
  // Set to a value other than the expected one, so the comparison fails if the dialog was not
  // inspected.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QStringList filters;
  QString selectedFilter, lastFilterCaption;
  Form1->Button3->setPalette(QPalette());  // the read sets the red caption again
  ModalDriver driver({[&](QWidget* window) {
                        auto* dialog = qobject_cast<QFileDialog*>(window);
                        QVERIFY(dialog);
                        mode = dialog->fileMode();
                        filters = dialog->nameFilters();
                        selectedFilter = dialog->selectedNameFilter();
                        // The third entry is read from the combo box because its caption, as the
                        // user sees it, is what the comparison below is about.
                        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                          lastFilterCaption = combo->itemText(2);
                        // TypeFileName only builds an action; the second pair of brackets runs it
                        // on this window at once.
                        TypeFileName(file, &nameFieldAtOpen)(window);
                      },
                      Key(Qt::Key_Return),  // the information box
                      Correct(QStringLiteral("0.33"))});
  // The click returns after all three windows have been answered: the open-file dialog, the
  // information box with the file name and the correction dialog for the zero transmittance.
  Form1->Button1->click();
  // No action may be left over, otherwise one of the expected windows did not appear.
  QCOMPARE(driver.Left(), 0);
  QCOMPARE(driver.Seen, QStringList({QStringLiteral("Open|"), "Information" + MessageText(qPrintable(file)),
                                     QStringLiteral("Transmission correction|")}));
  QCOMPARE(mode, QFileDialog::ExistingFiles);
  QCOMPARE(filters.size(), 3);
  QCOMPARE(filters.first(), QStringLiteral("Text files (*.txt)"));
  QCOMPARE(selectedFilter, QStringLiteral("Text files (*.txt)"));
  QCOMPARE(lastFilterCaption, QStringLiteral("All files (*.*)"));
  QCOMPARE(Form1->Button3->palette().color(QPalette::ButtonText), QColor(Qt::red));
  QCOMPARE(Form1->Edit7->text(), QStringLiteral("1"));

  // Five records; the zero transmittance became the typed value.
  QCOMPARE(Measurements.MeasurementCount, 5);
  QCOMPARE(Measurements[3].Angle, 38.0);
  QCOMPARE(Measurements[3].Transmittance, 0.33);
  // The dialog named the record.
  QCOMPARE(TrCor->RecordLabel->text(), QStringLiteral("Line 4, angle 38"));
  QCOMPARE(Measurements[5].Extra, 0.0295);
  // The correction dialog is left empty and unmodified, so the value typed for one record is not
  // offered for the next.
  QVERIFY(TrCor->Edit1->text().isEmpty());
  QVERIFY(!TrCor->Edit1->isModified());

  Form1->Button3->click();
  // The expected figures come from the same inversion and formatting functions the program
  // provides, so this checks the way from the table to the fields, not the numerical method.
  const TInversionOutcome expected = InvertCanopy(Measurements);
  QVERIFY(expected.Result);
  const QString x = QString::fromStdString(FormatFixed(expected.Result->X));
  const QString lai = QString::fromStdString(FormatFixed(expected.Result->LAI));
  const QString mla = QString::fromStdString(FormatFixed(expected.Result->MLA));
  QCOMPARE(Form1->Edit4->text(), x);
  QCOMPARE(Form1->Edit5->text(), lai);
  QCOMPARE(Form1->Edit6->text(), mla);
  QCOMPARE(x.size(), 8);

  // Emptied first, so that the text found afterwards can only come from the button.
  QApplication::clipboard()->clear();
  Form1->Button2->click();
  const QString clip = QApplication::clipboard()->text();
  // The second line is X, five blanks, LAI, nine blanks and the mean leaf angle, under a heading
  // that ends in a Windows line break.
  QCOMPARE(clip, QStringLiteral("X-value     LAI         Mean Leaf Angle\r\n") + x + QStringLiteral("     ") +
                     lai + QStringLiteral("         ") + mla);
  // X takes 8 characters and the gaps 5 + 9, which leaves 16 of the 38 for LAI and the angle
  // together, 8 each in the fixed format.
  QCOMPARE(clip.section(QStringLiteral("\r\n"), 1).size(), 38);
  // Copying a second time gives the same text, so the command adds nothing to what is there and
  // leaves the fields as they were.
  Form1->Button2->click();
  QCOMPARE(QApplication::clipboard()->text(), clip);

  // A new read clears the old results; the next open starts with the name
  // chosen last.
  ModalDriver again({TypeFileName(Data("road.txt"), &nameFieldAtOpen), Key(Qt::Key_Return),
                     Correct(QStringLiteral("0.2"))});
  Form1->Button1->click();
  QCOMPARE(again.Left(), 0);
  // The file was chosen by its full path, yet the field proposes the bare name.
  QCOMPARE(nameFieldAtOpen, QStringLiteral("road.txt"));
  QCOMPARE(Form1->Edit4->text(), QString());
  QCOMPARE(Measurements[3].Transmittance, 0.2);
}

void TestMainWindow::openDialogKeepsTheFirstNameAndReadsOnlyIt() {
  QStringList offered;
  // The Chooser stands in for the dialog: it receives the name that would be proposed and returns
  // the chosen files. Three are returned here, and the information box and the count of two
  // records show that just the first is read.
  Form1->OpenDialog1->Chooser = [&](const QString& name) -> std::optional<QStringList> {
    offered << name;
    return QStringList({Data("two.txt"), Data("road.txt"), Data("headers.txt")});
  };
  ModalDriver driver({Key(Qt::Key_Return)});
  Form1->Button1Click();
  QCOMPARE(driver.Seen, QStringList({"Information" + MessageText(qPrintable(Data("two.txt")))}));
  QCOMPARE(Form1->Edit7->text(), QStringLiteral("3"));
  QCOMPARE(Measurements.MeasurementCount, 2);
  QCOMPARE(Measurements[2].Angle, 53.0);
  QCOMPARE(Form1->OpenDialog1->FileName, Data("two.txt"));

  ModalDriver second({Key(Qt::Key_Return)});
  // Reading again shows which name is passed to the Chooser after a choice: the first file of the
  // list, with its full path.
  Form1->Button1Click();
  QCOMPARE(offered.last(), Data("two.txt"));
}

void TestMainWindow::cancelledOpenEndsQuietly() {
  // A record is put in so that there is something to lose, as init() has emptied the table.
  Measurements[1] = TMeasurement{10.0, 0.5, 0.0};
  Measurements.MeasurementCount = 1;
  Form1->Edit7->setText(QStringLiteral("7"));
  ModalDriver driver({[](QWidget* window) {
    auto* buttons = window->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    buttons->button(QDialogButtonBox::Cancel)->click();
  }});
  Form1->Button1Click();
  QCOMPARE(driver.Seen, QStringList({QStringLiteral("Open|")}));
  QCOMPARE(driver.Left(), 0);
  // The text in Edit7 outlives a cancelled choice, although the table does not.
  QCOMPARE(Form1->Edit7->text(), QStringLiteral("7"));
  // The table was cleared before the dialog opened.
  QCOMPARE(Measurements[1].Angle, 0.0);
  QCOMPARE(Measurements[1].Transmittance, 0.0);
}

// A name typed in quotes, as a file manager copies a path, opens the file.
void TestMainWindow::quotedNameOpensTheFile_data() {
  QTest::addColumn<QString>("quote");
  QTest::newRow("double quotes") << "\"";
  QTest::newRow("single quotes") << "'";
}

void TestMainWindow::quotedNameOpensTheFile() {
  QFETCH(QString, quote);
  const QString file = Data("road.txt");
  // The quotes are typed as part of the name, and the following boxes must still appear in the
  // usual order.
  ModalDriver driver(
      {TypeFileName(quote + file + quote), Key(Qt::Key_Return), Correct(QStringLiteral("0.2"))});
  Form1->Button1->click();
  QCOMPARE(driver.Left(), 0);
  // The information box shows the name without its quotes. value(1) gives an empty string if no
  // second window appeared, where an index would stop the test program.
  QCOMPARE(driver.Seen.value(1), "Information" + MessageText(qPrintable(file)));
  QCOMPARE(Measurements.MeasurementCount, 5);
}

void TestMainWindow::missingFileReportsAndKeepsEdit7() {
  Form1->Edit7->setText(QStringLiteral("7"));
  const QString missing = QDir::tempPath() + QStringLiteral("/duroridu-no-such-file.txt");
  // Makes sure that a file left in the temporary directory does not turn this into a successful
  // read.
  QFile::remove(missing);
  ModalDriver driver({TypeFileName(missing), Key(Qt::Key_Return)});
  Form1->Button1->click();
  // The message takes the place of the information box and carries the application's title as its
  // caption.
  QCOMPARE(driver.Seen,
           QStringList({QStringLiteral("Open|"), ApplicationTitle() + MessageText("File not found.")}));
  QCOMPARE(driver.Left(), 0);
  QCOMPARE(Form1->Edit7->text(), QStringLiteral("7"));
  // The name is remembered even though the file could not be read.
  QCOMPARE(Form1->OpenDialog1->FileName, missing);
}

// A device or a FIFO without a writer would keep the window waiting for
// ever: both are refused before anything is read.
void TestMainWindow::devicesAndFifosAreRefusedAtOnce() {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo"));
  // The FIFO lies in the temporary directory, so it goes away with dir at the end of the test. Its
  // mode lets the owner read and write it, so the refusal is due to its kind and not to missing
  // rights.
  QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  const struct {
    QString name;
    const char* message;
  } cases[] = {
      {QStringLiteral("/dev/zero"), "Not a measurement file: this is a device."},
      {fifo, "Not a measurement file: this is a pipe (FIFO); only regular files can be opened here."},
  };
  for (const auto& c : cases) {
    // The lambda refers to the loop variable c, which is enough because the file is read within
    // the same round of the loop.
    Form1->OpenDialog1->Chooser = [&](const QString&) -> std::optional<QStringList> {
      return QStringList({c.name});
    };
    ModalDriver driver({Key(Qt::Key_Return)});
    Form1->Button1Click();
    // One box in all: neither the information box nor a correction dialog may come before or after
    // the refusal.
    QCOMPARE(driver.Seen, QStringList({ApplicationTitle() + MessageText(c.message)}));
    QCOMPARE(Measurements.MeasurementCount, 0);
  }
}

void TestMainWindow::pendingExitAfterTooManyHeaders() {
  Form1->OpenDialog1->Chooser = [](const QString&) -> std::optional<QStringList> {
    return QStringList({Data("headers.txt")});
  };
  // There are two answers, one for the information box and one Yes to leaving the program. Nothing
  // after that may open a window, which the comparison of Seen confirms.
  ModalDriver driver({Key(Qt::Key_Return), Click(QStringLiteral("&Yes"))});
  Form1->Button1Click();
  QCOMPARE(
      driver.Seen,
      QStringList(
          {"Information" + MessageText(qPrintable(Data("headers.txt"))),
           MessageText("Too many headers! Please check the input file. If other lines are OK - press NO. "
                       "Exit programm?")
               .prepend(QStringLiteral("Confirm"))}));
  QVERIFY(ExitPending());
  // The read went on to its end: later zero transmittances took the
  // default without the dialog, and a later question counted as No.
  QCOMPARE(Measurements.MeasurementCount, 4);
  // Records 2 and 4 hold 0.000001, the default that stands in for a zero transmittance; a zero
  // must not stay in the table.
  QCOMPARE(Measurements[1].Transmittance, 0.389);
  QCOMPARE(Measurements[2].Transmittance, 0.000001);
  QCOMPARE(Measurements[3].Transmittance, 0.3314);
  QCOMPARE(Measurements[4].Transmittance, 0.000001);
  // The window closes once control is back in the event loop.
  QVERIFY(Form1->isVisible());
  // The close waits for the event loop, which has not run since the command returned. QTRY_VERIFY
  // runs it and keeps checking until the window is gone or its time is up.
  QTRY_VERIFY(!Form1->isVisible());
}

// The read shows the busy cursor; the reader's questions show the pointer,
// and nothing of the busy cursor stays when the command ends, however it ends.
void TestMainWindow::busyCursorIsLiftedForTheReadersQuestions() {
  Form1->OpenDialog1->Chooser = [](const QString&) -> std::optional<QStringList> {
    return QStringList({Data("road.txt")});
  };
  QStringList cursors;
  // Wraps an action so that the cursor is noted just before the action is carried out. The action
  // is held by value, because the one passed in is a temporary that is gone before the driver
  // runs.
  const auto note = [&cursors](const ModalDriver::Action& action) -> ModalDriver::Action {
    return [&cursors, action](QWidget* window) {
      // overrideCursor() is null when no cursor has been set for the whole application, which
      // means that the normal pointer shows.
      cursors << (QApplication::overrideCursor() ? QStringLiteral("busy") : QStringLiteral("pointer"));
      action(window);
    };
  };
  // OK on the empty dialog brings a message and then the same dialog again, hence five windows for
  // a file with one zero transmittance.
  ModalDriver driver({note(Key(Qt::Key_Return)), note([](QWidget*) { TrCor->OKBtn->click(); }),
                      note(Key(Qt::Key_Return)), note(Correct(QStringLiteral("x"))),
                      note(Key(Qt::Key_Return))});
  Form1->Button1Click();
  QCOMPARE(driver.Left(), 0);
  // The information box, the dialog left empty, "Enter transmittion value! ",
  // the dialog again, and the error box of the typed "x" after the read.
  QCOMPARE(cursors, QStringList({"pointer", "pointer", "pointer", "pointer", "pointer"}));
  // Override cursors form a stack, so one that is set and not taken back would still be found
  // here.
  QVERIFY(!QApplication::overrideCursor());
}

// A calculation that fails leaves no earlier figure on view.
void TestMainWindow::calculateWithoutDataClearsResults() {
  // Old texts are placed in the fields, so that an empty field afterwards means it was cleared and
  // not merely left unfilled.
  Form1->Edit4->setText(QStringLiteral("old4"));
  Form1->Edit6->setText(QStringLiteral("old6"));
  ModalDriver driver({Key(Qt::Key_Return)});
  Form1->Button3->click();
  // This box has the caption "Error"; a failure within the calculation itself is reported under
  // the application's title, as the next test shows.
  QCOMPARE(driver.Seen, QStringList({QStringLiteral("Error|Read Initial File first!!!")}));
  QCOMPARE(Form1->Edit4->text(), QString());
  QCOMPARE(Form1->Edit6->text(), QString());
}

void TestMainWindow::floatingPointErrorClearsResults() {
  // An angle whose tangent cannot be formed.
  Measurements[1] = TMeasurement{1e21, 0.5, 0.0};
  Measurements[2] = TMeasurement{30.0, 0.4, 0.0};
  Measurements.MeasurementCount = 2;
  Form1->Edit4->setText(QStringLiteral("old4"));
  Form1->Edit5->setText(QStringLiteral("old5"));
  ModalDriver driver({Key(Qt::Key_Return)});
  Form1->Button3Click();
  // The bad value ends the calculation with a message, and the fields are empty after it, just as
  // when no data has been read.
  QCOMPARE(driver.Seen, QStringList({ApplicationTitle() + MessageText("Invalid floating point operation.")}));
  QCOMPARE(Form1->Edit4->text(), QString());
  QCOMPARE(Form1->Edit5->text(), QString());
}

// One view angle: the figures show as always, and the status line says that
// X is not determined; an X at the end of its search is said as well.
void TestMainWindow::statusLineTellsTheCautions() {
  QVERIFY(Form1->StatusLine);
  ClearMeasurements(Measurements);
  // Both records have the angle 30 with different transmittances. Two measurements at one angle
  // say nothing of how the canopy changes with the angle.
  Measurements[1] = TMeasurement{30.0, 0.4, 0.0};
  Measurements[2] = TMeasurement{30.0, 0.5, 0.0};
  Measurements.MeasurementCount = 2;
  Form1->Button3Click();
  QVERIFY(!Form1->Edit4->text().isEmpty());
  QVERIFY2(Form1->StatusLine->currentMessage().contains(QStringLiteral("X is not determined")),
           qPrintable(Form1->StatusLine->currentMessage()));
  QVERIFY(!Form1->StatusLine->isHidden());

  // Two angles that ask for an X beyond the search: a limit, said so.
  Measurements[1] = TMeasurement{10.0, 0.9, 0.0};
  // The count is still 2 from above. Transmittance falls from 0.9 at 10 degrees to 0.0001 at 80, a
  // steeper change than the search can match.
  Measurements[2] = TMeasurement{80.0, 0.0001, 0.0};
  Form1->Button3Click();
  QVERIFY2(Form1->StatusLine->currentMessage().contains(QStringLiteral("edge of the search interval")),
           qPrintable(Form1->StatusLine->currentMessage()));

  // Clear Fields takes back the caution together with the figures it belongs to and hides the
  // line. init() does not reset the status line, so this also leaves it empty for the next test.
  Form1->Button4Click();
  QVERIFY(Form1->StatusLine->currentMessage().isEmpty());
  QVERIFY(Form1->StatusLine->isHidden());
  ClearMeasurements(Measurements);
}

// Each row gives the text for Edit1, the text expected in Edit2 and the expected message. "kept"
// is what the test puts into Edit2 beforehand, so it stands for a field left as it was.
void TestMainWindow::manualMode_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("edit2");
  QTest::addColumn<QString>("error");
  QTest::newRow("designed 1") << "1" << QString::fromStdString(FormatGeneral(MeanLeafAngle(1.0))) << "";
  // An X of 0 gives exactly 90, a round figure that other tests use to see that the manual
  // calculation has run.
  QTest::newRow("zero") << "0"
                        << "90"
                        << "";
  QTest::newRow("blanks and exponent")
      << " 2.5e0 " << QString::fromStdString(FormatGeneral(MeanLeafAngle(2.5))) << "";
  // The decimal sign is a point whatever the language of the system, so a comma makes the text
  // invalid, and the message quotes the text as typed.
  QTest::newRow("not a number") << "1,5"
                                << "kept"
                                << "'1,5' is not a valid floating point value.";
  QTest::newRow("empty") << ""
                         << "kept"
                         << "'' is not a valid floating point value.";
  // The text is a valid number, and the calculation with it is what overflows. Edit2 keeps its old
  // figure in this case too.
  QTest::newRow("overflow") << "-1e4"
                            << "kept"
                            << "Floating point overflow.";
}

void TestMainWindow::manualMode() {
  QFETCH(QString, text);
  QFETCH(QString, edit2);
  QFETCH(QString, error);
  Form1->Edit2->setText(QStringLiteral("kept"));
  Form1->Edit1->setText(text);
  Measurements[1] = TMeasurement{10.0, 0.5, 0.0};
  Measurements.MeasurementCount = 1;
  // The key answers the error box. In the rows without an error no box opens and the action goes
  // unused, so Left() is not checked here.
  ModalDriver driver({Key(Qt::Key_Return)});
  Form1->Button5->click();
  QCOMPARE(Form1->Edit2->text(), edit2);
  // A number longer than the field is wide would otherwise show its last digits.
  if (error.isEmpty()) QCOMPARE(Form1->Edit2->cursorPosition(), 0);  // shows the number's beginning
  // A row without an error must produce no box at all.
  QCOMPARE(driver.Seen,
           error.isEmpty() ? QStringList() : QStringList({ApplicationTitle() + QLatin1Char('|') + error}));
  // Neither the table nor the result fields change.
  QCOMPARE(Measurements.MeasurementCount, 1);
  QCOMPARE(Form1->Edit4->text(), QString());
}

// Keys and modifiers are passed as int, a type that QtTest can store in a column without further
// declaration.
void TestMainWindow::enterInEdit1RunsManualMode_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("runs");
  QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
  QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true;
  QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
  QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false;
  QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << false;
}

void TestMainWindow::enterInEdit1RunsManualMode() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(bool, runs);
  // With 0 in Edit1 the calculation writes 90, while init() has left Edit2 empty, so the text of
  // Edit2 tells whether it ran.
  Form1->Edit1->setText(QStringLiteral("0"));
  Form1->Edit1->setFocus();
  // The spy has to be connected before the key is sent, as it counts only the signals emitted
  // after its creation.
  QSignalSpy returnPressed(Form1->Edit1, &QLineEdit::returnPressed);
  // Sent to the window so that the key takes the same path as a real one; a letter or Tab on this
  // path must not start the calculation.
  QTest::keyClick(Form1->windowHandle(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(Form1->Edit2->text(), runs ? QStringLiteral("90") : QString());
  // The key still reaches the field.
  if (runs && modifiers == Qt::NoModifier) QCOMPARE(returnPressed.count(), 1);
}

void TestMainWindow::copyResultsWithoutResults() {
  Form1->Button2Click();
  // With three empty results the gaps remain: 5 + 9 = 14 blanks under the usual heading.
  const QString expected =
      QStringLiteral("X-value     LAI         Mean Leaf Angle\r\n") + QString(14, QLatin1Char(' '));
  QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestMainWindow::clearFields() {
  Measurements[1] = TMeasurement{10.0, 0.5, 0.0};
  Measurements.MeasurementCount = 1;
  // Each field is given its own name as text, so a field that was cleared or overwritten is easy
  // to tell from one left alone.
  for (QLineEdit* field :
       {Form1->Edit1, Form1->Edit2, Form1->Edit4, Form1->Edit5, Form1->Edit6, Form1->Edit7})
    field->setText(field->objectName());
  Form1->Button4->click();
  for (QLineEdit* field : {Form1->Edit4, Form1->Edit5, Form1->Edit6}) QCOMPARE(field->text(), QString());
  for (QLineEdit* field : {Form1->Edit1, Form1->Edit2, Form1->Edit7})
    QCOMPARE(field->text(), field->objectName());
  // Clearing concerns the figures on view; the measurements stay, so a new calculation needs no
  // new read.
  QCOMPARE(Measurements.MeasurementCount, 1);
  QCOMPARE(Measurements[1].Transmittance, 0.5);
}

void TestMainWindow::editCommandsWithButtonFocus() {
  Form1->Edit1->setText(QStringLiteral("12345"));
  Form1->Edit1->selectAll();
  // Typing over the selection leaves "9" in the field and one step to undo. If Undo wrongly
  // reached the field, "12345" would come back.
  QTest::keyClicks(Form1->Edit1, QStringLiteral("9"));  // an undo step
  Form1->Button1->setFocus();
  QApplication::clipboard()->setText(QStringLiteral("sentinel"));
  // The menu bar and the context menu have their own actions for cut, copy and paste, so both sets
  // are tried.
  for (QAction* action : {Form1->Undo1, Form1->Cut1, Form1->Copy1, Form1->Paste1, Form1->PopupCut,
                          Form1->PopupCopy, Form1->PopupPaste})
    action->trigger();
  // And by their short-cut keys.
  for (Qt::Key key : {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V})
    QTest::keyClick(Form1->windowHandle(), key, Qt::ControlModifier);
  // The clipboard shows that neither cut nor copy took anything, and the text of Edit1 below that
  // neither undo nor paste touched the field.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("sentinel"));
  QCOMPARE(Form1->Edit1->text(), QStringLiteral("9"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->Button1));
}

void TestMainWindow::editCommandsOnFields() {
  TForm1& f = *Form1;
  // A read-only field: copy copies its selection, cut, paste and undo do nothing.
  f.Edit5->setText(QStringLiteral("  12.345"));
  f.Edit5->setFocus();
  // The selection starts after the two leading blanks and takes two characters, so the copy must
  // be "12".
  f.Edit5->setSelection(2, 2);
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  // The commands find their field by the focus, which is why setFocus() comes before them.
  f.Paste1Click();
  f.Cut1Click();
  f.Undo1Click();
  QCOMPARE(f.Edit5->text(), QStringLiteral("  12.345"));
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("pasted"));
  f.Copy1Click();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("12"));

  // An editable field: cut, paste and undo act on it.
  f.Edit1->setText(QStringLiteral("0.75"));
  f.Edit1->setFocus();
  // Selects "0." of "0.75", so cutting leaves "75".
  f.Edit1->setSelection(0, 2);
  f.Cut1Click();
  QCOMPARE(f.Edit1->text(), QStringLiteral("75"));
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0."));
  // Moves the cursor to the end without selecting, so the paste adds to the text: "75" and "0."
  // make "750.".
  f.Edit1->end(false);
  f.Paste1Click();
  QCOMPARE(f.Edit1->text(), QStringLiteral("750."));
  // One undo takes back the paste alone and not the cut before it.
  f.Undo1Click();
  QCOMPARE(f.Edit1->text(), QStringLiteral("75"));
}

void TestMainWindow::editMenuFromTheKeyboard_data() {
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("clipboard");
  QTest::newRow("Alt+E, P") << "Alt+E P"
                            << "99"
                            << "99";
  QTest::newRow("Alt+E, C") << "Alt+E C"
                            << "12345"
                            << "12345";
  QTest::newRow("Alt+E, T") << "Alt+E T"
                            << ""
                            << "12345";
}

// The Edit commands act on the selection the field had when the menu was
// opened from the keyboard.
void TestMainWindow::editMenuFromTheKeyboard() {
  // Of this text only the last character is used, as the key to press in the open menu; Alt+E is
  // sent the same way in every row.
  QFETCH(QString, keys);
  QFETCH(QString, field);
  QFETCH(QString, clipboard);
  TForm1& f = *Form1;
  f.Edit1->setFocus();
  f.Edit1->setText(QStringLiteral("12345"));
  f.Edit1->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("99"));
  QTest::keyClick(f.windowHandle(), Qt::Key_E, Qt::AltModifier);
  // Edit3 is the Edit menu itself and not an edit field, in spite of its name.
  QTRY_VERIFY(f.Edit3->isVisible());
  // The code of a capital letter equals its Qt key code, so the P of "Alt+E P" becomes Qt::Key_P,
  // the access key of Paste.
  QTest::keyClick(f.Edit3, static_cast<Qt::Key>(keys.back().unicode()));
  QTRY_VERIFY(!f.Edit3->isVisible());
  QCOMPARE(f.Edit1->text(), field);
  QCOMPARE(QApplication::clipboard()->text(), clipboard);
  // The focus is given back when the menu closes, which may take a turn of the event loop.
  QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Edit1));
}

// A right-click on a button leaves the focus and the selection in the
// field, so the context menu's Paste acts on it; a left click still takes
// the focus to the button.
void TestMainWindow::rightClickOnAButtonKeepsTheFocus() {
  TForm1& f = *Form1;
  f.Edit1->setFocus();
  f.Edit1->setText(QStringLiteral("12345"));
  // Selects three characters from the second on, "234" of "12345".
  f.Edit1->setSelection(1, 3);
  QApplication::clipboard()->setText(QStringLiteral("7"));
  // The events below go to the window, so the point has to be in its coordinates, not in those of
  // the button.
  const QPoint onButton = f.Button1->mapTo(&f, f.Button1->rect().center());
  QTest::mousePress(f.windowHandle(), Qt::RightButton, Qt::NoModifier, onButton);
  QTest::mouseRelease(f.windowHandle(), Qt::RightButton, Qt::NoModifier, onButton);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Edit1));
  QCOMPARE(f.Edit1->selectedText(), QStringLiteral("234"));
  if (!f.PopupMenu1->isVisible()) {  // where the platform opens it on release only
    QContextMenuEvent event(QContextMenuEvent::Mouse, f.Button1->rect().center(),
                            f.Button1->mapToGlobal(f.Button1->rect().center()));
    QApplication::sendEvent(f.Button1, &event);
  }
  QTRY_VERIFY(f.PopupMenu1->isVisible());
  QTest::keyClick(f.PopupMenu1, Qt::Key_P);
  QTRY_VERIFY(!f.PopupMenu1->isVisible());
  // The 7 from the clipboard replaces "234" between the 1 and the 5, so the selection has outlived
  // both the right-click and the menu.
  QCOMPARE(f.Edit1->text(), QStringLiteral("175"));

  QTest::mouseClick(f.windowHandle(), Qt::LeftButton, Qt::NoModifier, f.Button4->mapTo(&f, QPoint(5, 5)));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Button4));
}

void TestMainWindow::enterPressesTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  QTest::newRow("Return on Clear Fields") << "Button4" << int(Qt::Key_Return);
  QTest::newRow("keypad Enter on Clear Fields") << "Button4" << int(Qt::Key_Enter);
  QTest::newRow("Return on DO IT") << "Button5" << int(Qt::Key_Return);
}

// The Edit4 text is there to be cleared by Button4, and the 0 in Edit1 lets Button5 write 90. One
// effect or the other shows that the focused button was pressed, and the focus must stay on it.
void TestMainWindow::enterPressesTheFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  TForm1& f = *Form1;
  f.Edit4->setText(QStringLiteral("x"));
  f.Edit1->setText(QStringLiteral("0"));
  auto* push = f.findChild<QPushButton*>(button);
  QVERIFY(push);
  push->setFocus();
  QTest::keyClick(f.windowHandle(), static_cast<Qt::Key>(key),
                  key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
  if (button == QLatin1String("Button4")) QCOMPARE(f.Edit4->text(), QString());
  if (button == QLatin1String("Button5")) QCOMPARE(f.Edit2->text(), QStringLiteral("90"));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(push));
}

void TestMainWindow::backgroundColour() {
  TForm1& f = *Form1;
  const QColor designed(0, 191, 0);
  const QColor chosen(10, 20, 200);
  const QColor custom(1, 2, 3);
  // The custom colours belong to the whole application and not to one dialog, so their state
  // before the test is kept for comparison.
  const QColor customBefore = QColorDialog::customColor(0);
  QColor openedWith;
  // One action for each of the three openings: changed but cancelled, changed and confirmed, then
  // merely looked at and closed.
  ModalDriver driver({[&](QWidget* window) {
                        auto* dialog = qobject_cast<QColorDialog*>(window);
                        QVERIFY(dialog);
                        openedWith = dialog->currentColor();
                        // Set while the dialog is open and then cancelled, so the program itself
                        // has to put the old custom colour back.
                        QColorDialog::setCustomColor(0, custom);
                        dialog->setCurrentColor(chosen);
                        dialog->reject();
                      },
                      [&](QWidget* window) {
                        auto* dialog = qobject_cast<QColorDialog*>(window);
                        QVERIFY(dialog);
                        dialog->setCurrentColor(chosen);
                        QColorDialog::setCustomColor(0, custom);
                        dialog->accept();
                      },
                      [&](QWidget* window) {
                        openedWith = qobject_cast<QColorDialog*>(window)->currentColor();
                        window->close();
                      }});
  // Cancelled: nothing changes, the custom colours included.
  f.Color1->trigger();
  // The first opening starts with black and not with the window's present colour.
  QCOMPARE(openedWith, QColor(Qt::black));
  QCOMPARE(f.Color(), designed);
  QCOMPARE(QColorDialog::customColor(0), customBefore);
  // Confirmed: the window, group boxes and static texts take the colour,
  // the edit fields keep theirs.
  f.Color1->trigger();
  QCOMPARE(f.Color(), chosen);
  QCOMPARE(f.GroupBox2->palette().color(QPalette::Window), chosen);
  QCOMPARE(f.StaticText5->palette().color(QPalette::Window), chosen);
  QVERIFY(f.Edit1->palette().color(QPalette::Base) != chosen);
  QCOMPARE(QColorDialog::customColor(0), custom);
  // The next opening starts from the last colour.
  f.Color1->trigger();
  QCOMPARE(openedWith, chosen);
  QCOMPARE(driver.Left(), 0);
  // init() does not reset the colour, so the designed one is restored here for the tests that
  // follow.
  f.SetColor(designed);
}

void TestMainWindow::helpRequests() {
  TForm1& f = *Form1;
  // A control and the help context that F1 must ask for while the control has the focus.
  struct Focus {
    QWidget* widget;
    int context;
  };
  for (const Focus& focus : {Focus{f.Edit4, 1}, Focus{f.Edit6, 2}, Focus{f.Button3, 1}, Focus{f.Edit1, 2},
                             Focus{f.Edit2, 2}, Focus{f.Edit7, 1}}) {
    // The help viewer took the activation; the user comes back.
    QVERIFY(Activate(&f));
    focus.widget->setFocus();
    // Overwrites the last request with values that none of the expected ones has, so a request
    // left from the round before cannot pass for a new one.
    HelpRequest(0, -1);
    QTest::keyClick(f.windowHandle(), Qt::Key_F1);
    QVERIFY2(LastHelpRequest().Command == HELP_CONTEXT && LastHelpRequest().Data == focus.context,
             qPrintable(focus.widget->objectName()));
  }

  // The Theory item asks for the help finder, whereas a double-click on a group box asks for the
  // contents.
  f.Contents1->trigger();
  QCOMPARE(LastHelpRequest().Command, HELP_FINDER);
  QCOMPARE(LastHelpRequest().Data, 0);

  // A double-click on a group box's frame asks for the contents; one on a
  // control inside goes to the control.
  HelpRequest(0, -1);
  // The points are chosen to miss the controls: x = 3 is left of those in GroupBox3, which start
  // at 26, and y = 8 below is above those in GroupBox2, which start at 26.
  QTest::mouseDClick(f.GroupBox3, Qt::LeftButton, Qt::NoModifier, QPoint(3, 100));
  QCOMPARE(LastHelpRequest().Command, HELP_CONTENTS);
  HelpRequest(0, -1);
  QTest::mouseDClick(f.GroupBox2, Qt::LeftButton, Qt::NoModifier, QPoint(150, 8));
  QCOMPARE(LastHelpRequest().Command, HELP_CONTENTS);
  HelpRequest(0, -1);
  QTest::mouseDClick(f.StaticText2, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  // The command is still the 0 set just before, so the double-click on the label was not passed on
  // to its group box.
  QCOMPARE(LastHelpRequest().Command, 0);
  f.Edit1->setText(QStringLiteral("0"));
  // A double-click in Edit1 runs the manual calculation, as the 90 in Edit2 shows, and asks for no
  // help.
  QTest::mouseDClick(f.Edit1, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QCOMPARE(LastHelpRequest().Command, 0);
  QCOMPARE(f.Edit2->text(), QStringLiteral("90"));

  // F1 in an open menu asks for context 0.
  HelpRequest(0, -1);
  // popup() returns at once, unlike exec(), so the test can go on and send a key to the open menu.
  f.Edit3->popup(f.mapToGlobal(QPoint(40, 20)));
  QVERIFY(QTest::qWaitForWindowExposed(f.Edit3));
  QTest::keyClick(f.Edit3, Qt::Key_F1);
  QCOMPARE(LastHelpRequest().Command, HELP_CONTEXT);
  QCOMPARE(LastHelpRequest().Data, 0);
  f.Edit3->close();

  // There may be no viewer, so the pointer is checked. An open one could keep the activation from
  // the windows that follow.
  if (QWidget* viewer = HelpViewerWindow()) viewer->close();

  // The About box shows modally; its result is not used.
  ModalDriver about({CloseBox()});
  // trigger() returns once the driver has closed the box, so its title is already recorded.
  f.About1->trigger();
  QCOMPARE(about.Seen, QStringList({QStringLiteral("About this Program|")}));
}

void TestMainWindow::contextMenus() {
  TForm1& f = *Form1;
  for (QWidget* widget : {static_cast<QWidget*>(f.Button1), static_cast<QWidget*>(f.StaticText1),
                          static_cast<QWidget*>(f.GroupBox2), f.ClientArea()}) {
    // The event is sent directly because platforms differ in whether a press or a release of the
    // right button opens a context menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), widget->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(widget, &event);
    QVERIFY2(f.PopupMenu1->isVisible(), qPrintable(widget->objectName()));
    f.PopupMenu1->close();
  }
  // In an edit field: the focus moves into it, and its own menu opens.
  f.Button1->setFocus();
  QTest::mousePress(f.Edit1, Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Edit1));
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), f.Edit1->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(f.Edit1, &event);
  // The active popup is the field's own menu, the one Qt builds for a line edit, so the test has
  // no member to reach it by.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu);
  QVERIFY(menu != f.PopupMenu1);
  menu->close();
}

void TestMainWindow::closingEndsWithoutQuestion() {
  // Without actions the driver serves as a witness: any question asked on closing would show up in
  // Seen.
  ModalDriver driver;
  Form1->Exit1->trigger();
  QVERIFY(!Form1->isVisible());
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  Form1->BitBtn1->click();
  QVERIFY(!Form1->isVisible());
  Form1->show();
  QVERIFY(Activate(Form1));
  // C is the access key of the button "&Close".
  QTest::keyClick(Form1->windowHandle(), Qt::Key_C, Qt::AltModifier);
  QTRY_VERIFY(!Form1->isVisible());  // an access key presses the button visibly first
  // C alone: in a field it is typed, on a button it closes.
  Form1->show();
  QVERIFY(Activate(Form1));
  Form1->Edit1->setFocus();
  QTest::keyClick(Form1->windowHandle(), Qt::Key_C);
  // An access key presses the button a little before it acts, so the test waits to be sure that no
  // close is still on its way.
  QTest::qWait(200);
  QVERIFY(Form1->isVisible());
  // init() set the text to "1", which leaves the cursor behind it, so the typed letter gives "1c".
  QCOMPARE(Form1->Edit1->text(), QStringLiteral("1c"));
  // A button takes no text, so here the same key acts as an access key without Alt.
  Form1->Button4->setFocus();
  QTest::keyClick(Form1->windowHandle(), Qt::Key_C);
  QTRY_VERIFY(!Form1->isVisible());
  QVERIFY(driver.Seen.isEmpty());
}

// The moc output is included at the end because the class with Q_OBJECT is defined in this source
// file and not in a header; without it the class would not link.
DURORIDU_WINDOW_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
