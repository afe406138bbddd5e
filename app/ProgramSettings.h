// Where the desktop program keeps what it remembers between runs (the
// Photograph window's settings, the last folders, window sizes and
// places): $XDG_CONFIG_HOME/duroridu/duroridu.conf, ~/.config when
// XDG_CONFIG_HOME is not set.
#pragma once

#include <QSettings>

inline QSettings ProgramSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("duroridu"),
                   QStringLiteral("duroridu"));
}
