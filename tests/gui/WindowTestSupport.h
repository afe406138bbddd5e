// Shared by the window tests: the application set-up of a test program, as
// the program's own start-up makes it, and driving modal windows as a user
// would.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <functional>
#include <utility>

#include "app/Application.h"
#include "app/MessageBoxes.h"
#include "util/ExtendedArithmetic.h"

namespace windowtest {

// The program's start-up for a test program: the floating-point rules, the
// application object (errors escaping a handler go to the error box) and
// the program's style, then the test object's slots.
template <typename Test>
int RunWindowTests(int argc, char** argv, const char* sourcePath) {
  duroridu::SetUpFloatingPoint();
  // What the program remembers between runs goes to a test folder, not the
  // user's settings.
  // A folder of this run's own, so that test programs run at the same time
  // or one after another never read each other's windows' places.
  QStandardPaths::setTestModeEnabled(true);
  const QTemporaryDir settingsFolder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  duroridu::TApplication app(argc, argv);
  duroridu::InstallApplicationStyle(app);
  Test test;
  QTest::setMainSourcePath(sourcePath);
  return QTest::qExec(&test, argc, argv);
}

// What a modal window shows: "caption|text" (the text of a message box).
inline QString Describe(QWidget* window) {
  QString text;
  if (window->objectName() == QLatin1String(duroridu::kMessageBoxName))
    if (auto* label = window->findChild<QLabel*>(QStringLiteral("Text"))) text = label->text();
  return window->windowTitle() + QLatin1Char('|') + text;
}

// Acts on the modal windows that open while it lives, one action per
// showing, in order, once the window is up. Each action must end
// its window. A window without an action left is closed and stays on record
// in Seen; a window that an action leaves open is ended with -1 after a few
// seconds, so no test can hang.
class ModalDriver : public QObject {
 public:
  using Action = std::function<void(QWidget*)>;

  explicit ModalDriver(std::deque<Action> actions = {}) : actions_(std::move(actions)) {
    qApp->installEventFilter(this);
  }
  ~ModalDriver() override { qApp->removeEventFilter(this); }

  QStringList Seen;
  int Left() const { return static_cast<int>(actions_.size()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !window->isModal()) return false;
    Seen << Describe(window);
    QPointer<QWidget> target(window);
    QTimer::singleShot(0, this, [this, target] {
      if (!target || !target->isVisible()) return;
      if (actions_.empty()) {
        target->close();
        return;
      }
      Action action = actions_.front();
      actions_.pop_front();
      action(target);
    });
    QTimer::singleShot(5000, this, [target] {
      if (target && target->isVisible())
        if (auto* dialog = qobject_cast<QDialog*>(target.data())) dialog->done(-1);
    });
    return false;
  }

 private:
  std::deque<Action> actions_;
};

inline QPushButton* ButtonOf(QWidget* window, const QString& text) {
  for (auto* button : window->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Clicks the button with this caption.
inline ModalDriver::Action Click(const QString& text) {
  return [text](QWidget* window) {
    QPushButton* button = ButtonOf(window, text);
    if (!button) {
      QTest::qFail(qPrintable(QStringLiteral("no button ") + text), __FILE__, __LINE__);
      window->close();
      return;
    }
    button->click();
  };
}
// A key as the keyboard delivers it: to the window, which hands it to the
// control with the focus.
inline ModalDriver::Action Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return [key, modifiers](QWidget* window) { QTest::keyClick(window->windowHandle(), key, modifiers); };
}
// The window system's close request (close box, Alt+F4).
inline ModalDriver::Action CloseBox() {
  return [](QWidget* window) { window->close(); };
}

// Makes a window the active one, as a click on it would.
inline bool Activate(QWidget* window) {
  window->activateWindow();
  return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

}  // namespace windowtest

// main() of a window test program.
#define DURORIDU_WINDOW_TEST_MAIN(TestClass)                            \
  int main(int argc, char** argv) {                                     \
    return windowtest::RunWindowTests<TestClass>(argc, argv, __FILE__); \
  }
