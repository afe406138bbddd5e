// The options that describe where and when the sun is seen, read from the
// text a user gives (a command-line option, a keyword argument).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "sun/SolarPosition.h"

namespace duroridu::sun {

// A value out of its range, naming the option ("--latitude: ...").
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//   name          value                                      default
//   latitude      -90..90 degrees, north positive            (required)
//   longitude     -180..180 degrees, east positive           (required)
//   elevation     -500..9000 m above sea level                0
//   pressure      0..2000 hPa, annual mean                    1010
//   temperature   -90..60 degrees C, annual mean              10
//   delta-t       TT - UT1, -10000..10000 s                   69.2
// Sets the option `name` (without "--") of `site` from its text; false when
// `name` is none of these. Throws OptionError naming the option.
bool SetSiteOption(Site& site, const std::string& name, const std::string& value);
const std::vector<std::string>& SiteOptionNames();

// A number option within [low, high] (a bound left out when the matching
// `open` flag is set); throws OptionError "--name: ..." with `what` it must
// be.
double NumberOption(const std::string& name, const std::string& value, double low, double high, bool lowOpen,
                    bool highOpen, const std::string& what);

}  // namespace duroridu::sun
