// Help requests and the help viewer, with the program's help file.
#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include "WindowTestSupport.h"
#include "app/Help.h"
#include "app/HelpViewer.h"

using namespace duroridu;

namespace {

const QString kHelpFile = QStringLiteral(DURORIDU_HELP_DIR "/ZELM.html");

THelpViewer* Viewer() {
  return qobject_cast<THelpViewer*>(HelpViewerWindow());
}

// The heading at the top of the browser's view.
QString TopLine() {
  QTextBrowser* browser = Viewer()->Browser();
  return browser->cursorForPosition(QPoint(8, 8)).block().text().trimmed();
}

bool RequestWas(int command, int data) {
  const THelpRequest last = LastHelpRequest();
  return last.Command == command && last.Data == data;
}

bool NoModalWindow() {
  if (QApplication::activeModalWidget()) return false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<QMessageBox*>(w)) return false;
  return true;
}

// Records the pages that would open in the user's browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Opened;
 public slots:
  void Open(const QUrl& url) { Opened += url; }
};

}  // namespace

class TestHelp : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { SetHelpFile(kHelpFile); }

  // Quitting before any request opens nothing.
  void quitBeforeAnyRequest() {
    QuitHelp();
    QVERIFY(RequestWas(HELP_QUIT, 0));
    QVERIFY(!HelpViewerWindow());
  }

  void topicsWindow() {
    ShowHelpTopics();
    QVERIFY(RequestWas(HELP_FINDER, 0));
    THelpViewer* viewer = Viewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(!viewer->parentWidget());
    QVERIFY(!viewer->isModal());
    QVERIFY(!viewer->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(viewer->TopicsVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Duroridu Help"));
    const QStringList anchors = viewer->TopicAnchors();
    QCOMPARE(anchors.value(0), QStringLiteral("contents"));
    QVERIFY(anchors.contains(QStringLiteral("context-1")));
    QVERIFY(anchors.contains(QStringLiteral("context-2")));
    QCOMPARE(viewer->TopicsPane()->count(), anchors.size());
    QVERIFY(NoModalWindow());
  }

  void contextTopics_data() {
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("heading");
    QTest::newRow("main window") << 1 << "The main window";
    QTest::newRow("mean leaf angle") << 2 << "Mean leaf angle";
    QTest::newRow("fit report") << 3 << "Fit report";
  }
  void contextTopics() {
    QFETCH(int, context);
    QFETCH(QString, heading);
    ShowHelpContents();  // start elsewhere
    ShowHelpTopic(context);
    QVERIFY(RequestWas(HELP_CONTEXT, context));
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-%1").arg(context));
    QVERIFY(Viewer()->Notice().isEmpty());
    QTRY_COMPARE(TopLine(), heading);
    QCOMPARE(Viewer()->TopicsPane()->currentItem()->text(), heading);
  }

  // The list always shows the page's topic: when the list appears and the
  // text reflows in the narrower page, and when the reader scrolls.
  void listFollowsThePage() {
    ShowHelpTopic(3);
    if (Viewer()->TopicsVisible()) {
      for (QToolButton* button : Viewer()->findChildren<QToolButton*>())
        if (button->text() == QLatin1String("&Topics")) button->click();
    }
    QVERIFY(!Viewer()->TopicsVisible());
    QTRY_COMPARE(TopLine(), QStringLiteral("Fit report"));
    ShowHelpTopics();
    QVERIFY(Viewer()->TopicsVisible());
    QTRY_COMPARE(TopLine(), QStringLiteral("Fit report"));
    QCOMPARE(Viewer()->TopicsPane()->currentItem()->text(), QStringLiteral("Fit report"));
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-3"));
    Viewer()->Browser()->scrollToAnchor(QStringLiteral("messages"));
    QTRY_COMPARE(TopLine(), QStringLiteral("Messages"));
    QCOMPARE(Viewer()->TopicsPane()->currentItem()->text(), QStringLiteral("Messages"));
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("messages"));
  }

  void contentsTopic() {
    ShowHelpTopic(2);
    ShowHelpContents();
    QVERIFY(RequestWas(HELP_CONTENTS, 0));
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("contents"));
    QTRY_COMPARE(TopLine(), QStringLiteral("Duroridu Help"));
  }

  // The viewer's own notice, never a message box of the program.
  void missingTopic() {
    ShowHelpTopic(99);
    QVERIFY(RequestWas(HELP_CONTEXT, 99));
    QCOMPARE(Viewer()->Notice(), QStringLiteral("No help topic has the number 99."));
    QVERIFY(Viewer()->CurrentAnchor().isEmpty());
    QVERIFY(NoModalWindow());
    ShowHelpTopic(0);  // F1 on a menu item
    QCOMPARE(Viewer()->Notice(), QStringLiteral("No help topic has the number 0."));
    ShowHelpTopic(1);
    QVERIFY(Viewer()->Notice().isEmpty());
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-1"));
  }

  void missingFile() {
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-dir/ZELM.html"));
    SetHelpFile(missing);
    const struct {
      void (*request)();
    } requests[] = {{[] { ShowHelpTopics(); }}, {[] { ShowHelpContents(); }}, {[] { ShowHelpTopic(1); }}};
    for (const auto& r : requests) {
      r.request();
      QVERIFY(Viewer()->isVisible());
      QVERIFY2(Viewer()->Notice().contains(QStringLiteral("was not found")), qPrintable(Viewer()->Notice()));
      QVERIFY(Viewer()->Notice().contains(QDir::toNativeSeparators(missing)));
      QVERIFY(NoModalWindow());
    }
    SetHelpFile(kHelpFile);
    ShowHelpTopic(2);
    QVERIFY(Viewer()->Notice().isEmpty());
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-2"));
  }

  // Every link inside the file leads to a topic that exists; links to the
  // outside open in the user's browser, never in the viewer.
  void links() {
    ShowHelpContents();
    QTextBrowser* browser = Viewer()->Browser();
    QStringList anchors, targets;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        anchors += format.anchorNames();
        if (format.isAnchor() && !format.anchorHref().isEmpty()) targets += format.anchorHref();
      }
    QVERIFY(targets.size() > 10);
    for (const QString& target : targets) {
      QVERIFY2(target.startsWith('#'), qPrintable(target));
      QVERIFY2(anchors.contains(target.mid(1)), qPrintable(target));
    }

    emit browser->anchorClicked(QUrl(QStringLiteral("#context-2")));
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-2"));

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
    const QUrl source = browser->source();
    emit browser->anchorClicked(QUrl(QStringLiteral("https://doi.org/10.1016/0168-1923(86)90010-9")));
    emit browser->anchorClicked(QUrl(QStringLiteral("mailto:someone@example.org")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(recorder.Opened.size(), 2);
    QCOMPARE(browser->source(), source);
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-2"));
    QVERIFY(Viewer()->LinkRefusal().isEmpty());
  }

  // Only web and mail links leave the viewer; any other is refused with a
  // line in the viewer, and the desktop never sees it.
  void otherLinksAreRefused() {
    ShowHelpContents();
    QTextBrowser* browser = Viewer()->Browser();
    UrlRecorder recorder;
    const QStringList schemes = {"http", "https", "mailto", "file", "smb", "data", "ftp", "javascript"};
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
    const struct {
      const char* link;
      bool opened;
    } cases[] = {
        {"http://example.org/", true},
        {"file:///usr/bin/xterm", false},
        {"other.html", false},  // another local file, relative to the help
        {"smb://server/share/run.exe", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://example.org/x", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org?subject=LAI&body=Hello", true},
        {"mailto:someone@example.org?Subject=LAI", true},
        {"mailto:someone@example.org?attach=/home/user/.ssh/id_rsa", false},
        {"mailto:someone@example.org?subject=x&%61ttach=/etc/passwd", false},  // encoded "attach"
        {"mailto:someone@example.org?cc=other@example.org", false},
    };
    for (const auto& c : cases) {
      recorder.Opened.clear();
      emit browser->anchorClicked(QUrl(QString::fromLatin1(c.link)));
      QCOMPARE(recorder.Opened.size(), c.opened ? 1 : 0);
      QCOMPARE(Viewer()->LinkRefusal().isEmpty(), c.opened);
      if (!c.opened) QVERIFY2(Viewer()->LinkRefusal().startsWith("Link not opened: "), c.link);
    }
    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    emit browser->anchorClicked(QUrl(QStringLiteral("#context-1")));  // the help's own links still work
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-1"));
    QVERIFY(Viewer()->LinkRefusal().isEmpty());
  }

  void topicsPaneNavigates() {
    ShowHelpTopics();
    QListWidget* pane = Viewer()->TopicsPane();
    const QList<QListWidgetItem*> found =
        pane->findItems(QStringLiteral("Mean leaf angle"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    emit pane->itemClicked(found.first());
    QCOMPARE(Viewer()->CurrentAnchor(), QStringLiteral("context-2"));
  }

  // A request never waits, and HELP_QUIT closes the window without
  // destroying it; the next request shows it again.
  void quitClosesTheWindow() {
    ShowHelpTopic(1);
    QWidget* window = HelpViewerWindow();
    QVERIFY(window->isVisible());
    QuitHelp();
    QVERIFY(RequestWas(HELP_QUIT, 0));
    QVERIFY(!window->isVisible());
    QCOMPARE(HelpViewerWindow(), window);
    ShowHelpTopic(2);
    QVERIFY(window->isVisible());
    QuitHelp();
  }

  // Escape closes the help window, whichever of its parts has the focus.
  void escapeCloses() {
    ShowHelpTopic(1);
    QWidget* window = HelpViewerWindow();
    QVERIFY(window && window->isVisible());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
  }

  // F1: from the focused control up through its parents to the first
  // element with a context number.
  void findHelpContext() {
    QWidget window;
    window.setProperty("helpContext", 1);
    auto* group = new QGroupBox(&window);
    auto* plain = new QLineEdit(group);
    auto* special = new QLineEdit(group);
    special->setProperty("helpContext", 2);
    QCOMPARE(FindHelpContext(plain), 1);
    QCOMPARE(FindHelpContext(group), 1);
    QCOMPARE(FindHelpContext(special), 2);
    QCOMPARE(FindHelpContext(&window), 1);
    QCOMPARE(HelpContextOf(plain), 0);
    window.setProperty("helpContext", 0);
    QCOMPARE(FindHelpContext(plain), 0);
    QCOMPARE(FindHelpContext(nullptr), 0);
  }
};

DURORIDU_WINDOW_TEST_MAIN(TestHelp)
#include "tst_help.moc"
