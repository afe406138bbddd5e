// Window tests of the transmission correction dialog: layout, keyboard and
// mouse results, the field's modified flag and what survives a showing.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

#include "WindowTestSupport.h"
#include "dialogs/PendingExit.h"
#include "dialogs/dia1.h"

namespace {

// Shows the dialog modally and lets `act` drive it once it is open and
// active. `act` must end the showing (the driver ends a showing left open).
int RunModal(TTrCor& dialog, const std::function<void(TTrCor&)>& act) {
  // The driver has to exist before ShowModal, which does not return until the showing has ended.
  // The steps in `act` therefore run from inside that call.
  windowtest::ModalDriver driver({[&](QWidget* window) {
    if (window != &dialog) {
      QTest::qFail("the dialog is not the modal window", __FILE__, __LINE__);
      // qFail records the failure but does not leave the function. done(-1) ends the showing so
      // that ShowModal can return, with a value that none of the tests expects.
      dialog.done(-1);
      return;
    }
    // Keys and focus checks depend on the dialog being the active window, so nothing is driven
    // before that.
    if (!QTest::qWaitForWindowActive(window)) {
      QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
      dialog.done(-1);
      return;
    }
    act(dialog);
  }});
  return dialog.ShowModal();
}

// A key as the keyboard delivers it: to the window, which hands it to the
// control with the focus.
void Press(TTrCor& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Sending the key to the window, not to a control, tests the real path: the focus decides who
  // gets it, and the dialog can react to what the control leaves over.
  QTest::keyClick(dialog.windowHandle(), key, modifiers);
}

// Turns a control name from a data row into the control of this dialog. The rows are built before
// a dialog exists, so they cannot hold pointers. An unknown name gives nullptr.
QWidget* Control(TTrCor& dialog, const QString& name) {
  if (name == "OKBtn") return dialog.OKBtn;
  if (name == "Edit1") return dialog.Edit1;
  if (name == "Button1") return dialog.Button1;
  if (name == "Memo1") return dialog.Memo1;
  if (name == "Button2") return dialog.Button2;
  return nullptr;
}

// Compared character by character with the text box, so the blanks before the first two line
// breaks count as well. Five line breaks make the six lines checked below.
const char* const kExplanation =
    "The value of transmittance of this circle/angular range is 0 ! It should be \n"
    "corrected in order to allow program to calculate further. \n"
    "You have 3 possibility :\n"
    "1. Enter your own value of transmittance and press OK.\n"
    "2. Press IGNORE and currebt circle will be excluded from calculation or\n"
    "3. Press DEFAULT to set the transmission value of current circle to 0.000001";

}  // namespace

class TestTrCor : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init before each test function and each data row. The flag is shared by the
  // whole process, so a value left by one test would otherwise change the next.
  void init() { duroridu::SetExitPending(false); }

  void windowAndControls() {
    TTrCor dialog;
    QCOMPARE(dialog.windowTitle(), QString("Transmission correction"));
    const Qt::WindowFlags flags = dialog.windowFlags();
    // This flag switches off the default window decorations, so what remains is what is asked for:
    // a title without any of the buttons tested below.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType button :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
      QVERIFY2(!flags.testFlag(button), qPrintable(QString::number(button, 16)));
    QCOMPARE(dialog.size(), QSize(486, 238));
    // Minimum and maximum equal to the size mean that the user cannot resize the dialog, so the
    // fixed positions below always fit.
    QCOMPARE(dialog.minimumSize(), QSize(486, 238));
    QCOMPARE(dialog.maximumSize(), QSize(486, 238));
    QCOMPARE(dialog.font(), QApplication::font());
    QCOMPARE(dialog.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));

    // Declared order of the controls is their order as children too; the
    // line that names the record comes last.
    const QList<QWidget*> children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(children, (QList<QWidget*>{dialog.OKBtn, dialog.Edit1, dialog.Button1, dialog.Memo1,
                                        dialog.Button2, dialog.RecordLabel}));

    QCOMPARE(dialog.Memo1->geometry(), QRect(16, 8, 457, 137));
    QCOMPARE(dialog.Edit1->geometry(), QRect(96, 160, 209, 28));
    QCOMPARE(dialog.OKBtn->geometry(), QRect(33, 198, 93, 30));
    QCOMPARE(dialog.Button2->geometry(), QRect(144, 198, 92, 30));
    QCOMPARE(dialog.Button1->geometry(), QRect(256, 198, 92, 30));

    const struct {
      QPushButton* button;
      const char* caption;
      bool isDefault;
    } buttons[] = {
        {dialog.OKBtn, "OK", true}, {dialog.Button1, "DEFAULT", false}, {dialog.Button2, "IGNORE", false}};
    for (const auto& b : buttons) {
      QCOMPARE(b.button->text(), QString(b.caption));
      QCOMPARE(b.button->isDefault(), b.isDefault);
      // A button with this property is pressed by Enter while it has the focus, in place of the
      // default button. The results for Enter on IGNORE and on DEFAULT rest on it.
      QVERIFY(b.button->autoDefault());
      QVERIFY2(b.button->shortcut().isEmpty(), b.caption);
    }

    QCOMPARE(dialog.Memo1->toPlainText(), QString(kExplanation));
    QCOMPARE(dialog.Memo1->blockCount(), 6);
    QVERIFY(!dialog.Memo1->isReadOnly());
    QCOMPARE(dialog.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(dialog.Memo1->wordWrapMode(), QTextOption::WordWrap);
    // Tab then moves to the next control instead of writing a tab into the text; the tab order
    // test needs this.
    QVERIFY(dialog.Memo1->tabChangesFocus());
    QCOMPARE(dialog.Memo1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));

    const QFont editFont = dialog.Edit1->font();
    // value(0) gives an empty string for an empty list, so a missing family shows as a failed
    // comparison. It is the requested family that is checked, not the font found for it.
    QCOMPARE(editFont.families().value(0), QString("MS Sans Serif"));
    QCOMPARE(editFont.pixelSize(), 17);
    QCOMPARE(dialog.Edit1->minimumHeight(), 28);
    QCOMPARE(dialog.Edit1->maximumHeight(), 28);
    QCOMPARE(dialog.Edit1->palette().color(QPalette::Text),
             QApplication::palette().color(QPalette::WindowText));
    QVERIFY(dialog.Edit1->text().isEmpty());
    QVERIFY(!dialog.Edit1->isModified());
  }

  // Each of the six explanation lines stays on one line of the text box
  // in the stand-in font, and all six show without scrolling.
  void explanationLinesFit() {
    TTrCor dialog;
    dialog.show();
    // Line breaks and scroll bars are settled by the layout of a shown window, so the checks have
    // to wait for it. In a hidden dialog the scroll bar would count as invisible in any case.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QTextDocument* document = dialog.Memo1->document();
    QCOMPARE(document->blockCount(), 6);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
      QVERIFY2(block.layout() && block.layout()->lineCount() == 1, qPrintable(block.text()));
    QVERIFY(!dialog.Memo1->verticalScrollBar()->isVisible());
    dialog.hide();
  }

  // Walks once round the dialog with Tab, from OK back to OK, then one step backwards. The last
  // step must wrap from the first control to IGNORE.
  void tabOrder() {
    TTrCor dialog;
    const int result = RunModal(dialog, [](TTrCor& d) {
      QCOMPARE(QApplication::focusWidget(), d.OKBtn);
      // The casts give the list one common element type, since the controls are of different
      // classes.
      for (QWidget* next :
           {static_cast<QWidget*>(d.Edit1), static_cast<QWidget*>(d.Button1), static_cast<QWidget*>(d.Memo1),
            static_cast<QWidget*>(d.Button2), static_cast<QWidget*>(d.OKBtn)}) {
        Press(d, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
      }
      // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still held.
      Press(d, Qt::Key_Backtab, Qt::ShiftModifier);
      QCOMPARE(QApplication::focusWidget(), d.Button2);
      // Tab left the text box alone.
      QCOMPARE(d.Memo1->toPlainText(), QString(kExplanation));
      d.done(1);
    });
    QCOMPARE(result, 1);
  }

  // OK gives 1, DEFAULT 2 and IGNORE 5, whether by mouse, Enter or space. Enter in the field has
  // no button of its own and so presses OK, the default button.
  void results_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");  // 0: mouse click on the control
    QTest::addColumn<int>("expected");
    QTest::newRow("click OK") << "OKBtn" << 0 << 1;
    QTest::newRow("click IGNORE") << "Button2" << 0 << 5;
    QTest::newRow("click DEFAULT") << "Button1" << 0 << 2;
    QTest::newRow("Enter on OK") << "OKBtn" << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter on OK") << "OKBtn" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Enter in the field") << "Edit1" << int(Qt::Key_Return) << 1;
    QTest::newRow("Enter on IGNORE") << "Button2" << int(Qt::Key_Return) << 5;
    QTest::newRow("space on IGNORE") << "Button2" << int(Qt::Key_Space) << 5;
    QTest::newRow("Enter on DEFAULT") << "Button1" << int(Qt::Key_Return) << 2;
    QTest::newRow("space on DEFAULT") << "Button1" << int(Qt::Key_Space) << 2;
  }

  void results() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, expected);
    TTrCor dialog;
    const int result = RunModal(dialog, [&](TTrCor& d) {
      QWidget* target = Control(d, control);
      if (key == 0) {
        QTest::mouseClick(target, Qt::LeftButton);
      } else {
        // Press goes to whatever has the focus, so the control under test must get it first.
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        Press(d, Qt::Key(key));
      }
    });
    QCOMPARE(result, expected);
    // The value returned by ShowModal and the one kept in the dialog must agree. The dialog is
    // hidden, not destroyed, and can be asked afterwards.
    QCOMPARE(dialog.result(), expected);
    QVERIFY(!dialog.isVisible());
  }

  // Closing gives 2, the same as DEFAULT, so callers cannot tell the two apart by the result. A
  // plain QDialog would give 0 here.
  void closeRequestGivesCancel() {
    TTrCor dialog;
    // The window system's close request (close box, Alt+F4).
    QCOMPARE(RunModal(dialog, [](TTrCor& d) { d.windowHandle()->close(); }), 2);
    QCOMPARE(dialog.result(), 2);
    QCOMPARE(RunModal(dialog, [](TTrCor& d) { d.close(); }), 2);
    QVERIFY(!dialog.isVisible());
  }

  // A plain QDialog closes on Escape; this one must ignore it wherever the focus is. Since a close
  // also gives 2, the proof lies in the visibility checks, not in the final result.
  void escapeLeavesItOpen() {
    TTrCor dialog;
    const int result = RunModal(dialog, [](TTrCor& d) {
      d.Edit1->setFocus();
      QTest::keyClicks(d.Edit1, "0.5");
      for (QWidget* focus :
           {static_cast<QWidget*>(d.Edit1), static_cast<QWidget*>(d.OKBtn), static_cast<QWidget*>(d.Memo1)}) {
        focus->setFocus();
        Press(d, Qt::Key_Escape);
        // Handles whatever the key has queued, so a delayed close would show before the dialog is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(d.isVisible());
      }
      QCOMPARE(d.Edit1->text(), QString("0.5"));
      QVERIFY(d.Edit1->isModified());
      QCOMPARE(d.Memo1->toPlainText(), QString(kExplanation));
      QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    QCOMPARE(result, 2);
  }

  // The text box uses up both Enter keys itself, so they do not reach the default button. Each
  // adds one line break, and with the cursor moved to the end both land after the explanation.
  void enterInTheTextBoxAddsALine() {
    TTrCor dialog;
    const int result = RunModal(dialog, [](TTrCor& d) {
      d.Memo1->setFocus();
      d.Memo1->moveCursor(QTextCursor::End);
      Press(d, Qt::Key_Return);
      Press(d, Qt::Key_Enter);
      QVERIFY(d.isVisible());
      QCOMPARE(d.Memo1->toPlainText(), QString(kExplanation) + "\n\n");
      QTest::mouseClick(d.Button2, Qt::LeftButton);
    });
    QCOMPARE(result, 5);
  }

  // The flag says that the user has edited the field, not that the text now differs. Typing "7"
  // and undoing it restores the empty text, yet the flag stays set; moving the cursor does not set
  // it.
  void modifiedFlag_data() {
    QTest::addColumn<QString>("before");     // text the program set first
    QTest::addColumn<QString>("typed");      // typed by the user
    QTest::addColumn<QKeySequence>("edit");  // then this key
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<bool>("expectedModified");
    QTest::newRow("typed") << ""
                           << "0.5" << QKeySequence() << "0.5" << true;
    QTest::newRow("typed then deleted") << ""
                                        << "7" << QKeySequence(Qt::Key_Backspace) << "" << true;
    QTest::newRow("typing undone") << ""
                                   << "7" << QKeySequence(QKeySequence::Undo) << "" << true;
    // Undo takes back the typed "7" but stops at "0.2", because text set by the program is not an
    // undoable step.
    QTest::newRow("set text undone") << "0.2"
                                     << "7" << QKeySequence(QKeySequence::Undo) << "0.2" << true;
    QTest::newRow("set text shortened") << "0.3"
                                        << "" << QKeySequence(Qt::Key_Backspace) << "0." << true;
    QTest::newRow("cut") << "0.3"
                         << "" << QKeySequence(QKeySequence::Cut) << "" << true;
    QTest::newRow("pasted") << ""
                            << "" << QKeySequence(QKeySequence::Paste) << "0.25" << true;
    QTest::newRow("cursor moved only") << "0.3"
                                       << "" << QKeySequence(Qt::Key_Left) << "0.3" << false;
  }

  void modifiedFlag() {
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QKeySequence, edit);
    QFETCH(QString, expectedText);
    QFETCH(bool, expectedModified);
    // The pasted row expects exactly this text, so the clipboard is filled before the field is
    // used.
    QApplication::clipboard()->setText("0.25");
    TTrCor dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.Edit1->setFocus();
    // Setting the text comes first because it must leave the flag clear; whatever sets it
    // afterwards is then the user's edit.
    dialog.Edit1->setText(before);
    QVERIFY(!dialog.Edit1->isModified());
    QTest::keyClicks(dialog.Edit1, typed);
    if (!edit.isEmpty()) {
      // Cut takes the selection; the other keys act at the end of the text.
      if (edit == QKeySequence(QKeySequence::Cut)) dialog.Edit1->selectAll();
      QTest::keySequence(dialog.windowHandle(), edit);
    }
    QCOMPARE(dialog.Edit1->text(), expectedText);
    QCOMPARE(dialog.Edit1->isModified(), expectedModified);

    // The program replacing the text clears the flag.
    dialog.Edit1->setText("1");
    QVERIFY(!dialog.Edit1->isModified());
  }

  // Result 1 does not mean that a value was entered. The empty text and the clear flag are what
  // tell the caller so.
  void untouchedOkAtFirstShowing() {
    TTrCor dialog;
    QCOMPARE(RunModal(dialog, [](TTrCor& d) { Press(d, Qt::Key_Return); }), 1);
    QVERIFY(dialog.Edit1->text().isEmpty());
    QVERIFY(!dialog.Edit1->isModified());
  }

  // Shows one dialog object four times. Text and flag outlast DEFAULT, IGNORE and even OK, so the
  // dialog clears nothing itself and the caller has to do it before the next showing.
  void fieldKeptBetweenShowings() {
    TTrCor dialog;
    QCOMPARE(RunModal(dialog,
                      [](TTrCor& d) {
                        QTest::mouseClick(d.Edit1, Qt::LeftButton);
                        QTest::keyClicks(d.Edit1, "0.04");
                        QTest::mouseClick(d.Button1, Qt::LeftButton);
                      }),
             2);
    QCOMPARE(RunModal(dialog,
                      [](TTrCor& d) {
                        QCOMPARE(d.Edit1->text(), QString("0.04"));
                        QVERIFY(d.Edit1->isModified());
                        QTest::mouseClick(d.Button2, Qt::LeftButton);
                      }),
             5);
    QCOMPARE(RunModal(dialog,
                      [](TTrCor& d) {
                        QCOMPARE(d.Edit1->text(), QString("0.04"));
                        QVERIFY(d.Edit1->isModified());
                        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
                      }),
             1);
    // What the reader does after accepting the value.
    dialog.Edit1->setModified(false);
    dialog.Edit1->setText(QString());
    QCOMPARE(RunModal(dialog,
                      [](TTrCor& d) {
                        QVERIFY(d.Edit1->text().isEmpty());
                        QVERIFY(!d.Edit1->isModified());
                        d.close();
                      }),
             2);
  }

  // Each showing starts by checking where the one before left the focus, so the four depend on
  // their order. The results do not matter here.
  void focusReturnsWhereItWas() {
    TTrCor dialog;
    RunModal(dialog, [](TTrCor& d) {
      QCOMPARE(QApplication::focusWidget(), d.OKBtn);
      // Three steps from OK lead over the field and DEFAULT to the text box.
      Press(d, Qt::Key_Tab);
      Press(d, Qt::Key_Tab);
      Press(d, Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), d.Memo1);
      d.windowHandle()->close();
    });
    RunModal(dialog, [](TTrCor& d) {
      QCOMPARE(QApplication::focusWidget(), d.Memo1);
      QTest::mouseClick(d.Edit1, Qt::LeftButton);
      // Enter accepts through the default button without moving the focus, so the next showing
      // must start in the field.
      Press(d, Qt::Key_Return);
    });
    RunModal(dialog, [](TTrCor& d) {
      QCOMPARE(QApplication::focusWidget(), d.Edit1);
      // A mouse click takes the focus to the button it presses.
      QTest::mouseClick(d.Button2, Qt::LeftButton);
    });
    RunModal(dialog, [](TTrCor& d) {
      QCOMPARE(QApplication::focusWidget(), d.Button2);
      d.done(1);
    });
  }

  // The dialog is centred at its first showing only. After it has been moved, a later showing must
  // not centre it again.
  void centredFirstThenKeptWhereItWas() {
    TTrCor dialog;
    const QPoint moved(40, 50);
    RunModal(dialog, [&](TTrCor& d) {
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      const QPoint offset = d.frameGeometry().center() - screen.center();
      // Centres are whole pixels, so odd and even sizes can differ slightly by rounding; a total
      // of 2 pixels is allowed for that.
      QVERIFY2(offset.manhattanLength() <= 2,
               qPrintable(QString("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
      d.move(moved);
      // The window system may carry out a move a little later, so the position is polled instead
      // of read once.
      QTRY_COMPARE(d.pos(), moved);
      d.done(2);
    });
    RunModal(dialog, [&](TTrCor& d) {
      QCOMPARE(d.pos(), moved);
      d.done(2);
    });
    QCOMPARE(dialog.pos(), moved);
  }

  // While an exit is pending, ShowModal must return 2 at once without opening the dialog or
  // touching the field.
  void pendingExitEndsAtOnce() {
    // The destructor clears the shared flag on every way out of the test, including the early
    // return of a failed check.
    struct ClearPending {
      ~ClearPending() { duroridu::SetExitPending(false); }
    } clear;
    TTrCor dialog;
    dialog.Edit1->setText("0.5");
    // This has to follow setText, which clears the flag.
    dialog.Edit1->setModified(true);
    duroridu::SetExitPending(true);
    bool opened = false;
    const int result = RunModal(dialog, [&](TTrCor& d) {
      // Runs only if the dialog opens after all. Ending with 1 then keeps the test from hanging
      // and differs from the expected 2.
      opened = true;
      d.done(1);
    });
    QCOMPARE(result, 2);
    QCOMPARE(dialog.result(), 2);
    QVERIFY(!opened);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.Edit1->text(), QString("0.5"));
    QVERIFY(dialog.Edit1->isModified());
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestTrCor)
#include "tst_trcor.moc"
