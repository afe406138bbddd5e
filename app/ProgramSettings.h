// Where the desktop program keeps what it remembers between runs (the
// Photograph window's settings, the last folders, the size and place of
// every window): $XDG_CONFIG_HOME/duroridu/duroridu.conf, ~/.config when
// XDG_CONFIG_HOME is not set.
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>

inline QSettings ProgramSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("duroridu"),
                   QStringLiteral("duroridu"));
}

// The size and place `window` had when the last run left it (kept under
// "<group>/geometry"), as long as its middle lies on a screen of today and
// within that screen's size. False when none is kept or it would be off
// every screen: the caller then places the window itself.
inline bool RestoreWindowPlace(QWidget* window, const QString& group) {
  const QByteArray geometry = ProgramSettings().value(group + QStringLiteral("/geometry")).toByteArray();
  if (geometry.isEmpty()) return false;
  const QRect before = window->geometry();
  if (!window->restoreGeometry(geometry)) return false;
  const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
  if (screen == nullptr) {
    window->setGeometry(before);
    return false;
  }
  window->resize(window->size().boundedTo(screen->availableGeometry().size()));
  return true;
}

// Keeps the size and place of `window` for the next run, once it has been
// on screen.
inline void SaveWindowPlace(const QWidget* window, const QString& group) {
  if (window->windowHandle() == nullptr) return;
  ProgramSettings().setValue(group + QStringLiteral("/geometry"), window->saveGeometry());
}
