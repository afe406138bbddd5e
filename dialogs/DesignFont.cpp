/*
 * Builds a sans font from a family list tried in order, sized in pixels so that fixed layouts
 * don't scale with screen resolution.
 */
#include "dialogs/DesignFont.h"

#include <QStringList>

namespace duroridu {

QFont DesignFont(int pixels, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace duroridu
