// The windows were laid out with "MS Sans Serif", a Windows bitmap font.
// Liberation Sans, whose widths are close to it, stands in at the designed
// character heights where it is missing.
#pragma once

#include <QFont>

namespace duroridu {

// DesignFont(15, true) -> a bold sans font 15 pixels high.
QFont DesignFont(int pixels, bool bold = false);

}  // namespace duroridu
