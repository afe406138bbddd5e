// One question to the sun module as the front ends put it (duroridu-cli
// sun, duroridu.sun_position): the options as text in, the answer as a JSON
// object out, so that both give the same keys and numbers.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "sun/SolarPosition.h"

namespace duroridu::sun {

struct SunRequest {
  CivilDate date;
  double hours = 12;
  double utcOffset = 0;
  Site site;
};

// The options that SunRequestFrom reads: date, time and utc-offset
// (sun/CivilTime.h) and the site's (sun/SiteOptions.h).
const std::vector<std::string>& SunOptionNames();

// Reads the request from option texts by name (without "--"); date, time,
// utc-offset, latitude and longitude are required. Throws OptionError
// naming the option.
SunRequest SunRequestFrom(const std::map<std::string, std::string>& options);

// {"zenith", "azimuth" (degrees from north through east), "sunrise",
// "transit", "sunset" ("HH:MM:SS" local time, null when the sun neither
// rises nor sets that day), and the settings used: "date", "time",
// "utc_offset", "latitude", "longitude", "elevation", "pressure",
// "temperature", "delta_t"}.
nlohmann::json SunReportJson(const SunRequest& request);

}  // namespace duroridu::sun
