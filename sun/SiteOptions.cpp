/*
 * Checks the text of site options and stores the numbers in a Site. SetSiteOption picks the field
 * and its limits by name, then NumberOption parses and tests the value, throwing OptionError with
 * the option's name and the refused text. An unknown name is no exception but a false return, so
 * the caller decides what to do with it.
 */
#include "sun/SiteOptions.h"

#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::sun {

double NumberOption(const std::string& name, const std::string& value, double low, double high, bool lowOpen,
                    bool highOpen, const std::string& what) {
  double number = 0;
  if (ParseOptionNumber(value, number) != OptionNumberStatus::kNumber)
    throw OptionError("--" + name + ": " + QuoteValue(value) + " is not a number");
  // NaN fails each of these comparisons, so it is refused as out of range.
  const bool aboveLow = lowOpen ? number > low : number >= low;
  const bool belowHigh = highOpen ? number < high : number <= high;
  if (!aboveLow || !belowHigh) throw OptionError("--" + name + ": " + QuoteValue(value) + " is not " + what);
  return number;
}

// A field is assigned only after NumberOption returns, so a refused value leaves `site` as it was.
bool SetSiteOption(Site& site, const std::string& name, const std::string& value) {
  if (name == "latitude") {
    site.latitude = NumberOption(name, value, -90, 90, false, false, "a latitude from -90 to 90 degrees");
  } else if (name == "longitude") {
    site.longitude =
        NumberOption(name, value, -180, 180, false, false, "a longitude from -180 to 180 degrees");
  } else if (name == "elevation") {
    site.elevation = NumberOption(name, value, -500, 9000, false, false, "an elevation from -500 to 9000 m");
  } else if (name == "pressure") {
    site.pressure = NumberOption(name, value, 0, 2000, false, false, "a pressure from 0 to 2000 hPa");
  } else if (name == "temperature") {
    site.temperature =
        NumberOption(name, value, -90, 60, false, false, "a temperature from -90 to 60 degrees C");
  } else if (name == "delta-t") {
    site.deltaT =
        NumberOption(name, value, -10000, 10000, false, false, "a difference from -10000 to 10000 s");
  } else {
    return false;
  }
  return true;
}

const std::vector<std::string>& SiteOptionNames() {
  // Built once, on the first call, so the returned reference stays valid. The names must match the
  // chain in SetSiteOption.
  static const std::vector<std::string> names = {"latitude", "longitude",   "elevation",
                                                 "pressure", "temperature", "delta-t"};
  return names;
}

}  // namespace duroridu::sun
