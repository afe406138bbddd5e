/*
 * Turns option texts into a SunRequest, and a request into a JSON report. SunRequestFrom first
 * checks that the required names are there, then parses the map entry by entry; the first bad
 * entry ends it with an OptionError. SunReportJson computes the position and the day's times from
 * the same request and adds the settings used, so defaults the caller did not give show up in the
 * answer.
 */
#include "sun/SunReport.h"

#include <optional>

#include "sun/CivilTime.h"
#include "sun/SiteOptions.h"

namespace duroridu::sun {

const std::vector<std::string>& SunOptionNames() {
  static const std::vector<std::string> names = {"date",     "time",        "utc-offset",
                                                 "latitude", "longitude",   "elevation",
                                                 "pressure", "temperature", "delta-t"};
  return names;
}

SunRequest SunRequestFrom(const std::map<std::string, std::string>& options) {
  // Checked before parsing, since a missing option would otherwise quietly leave its default: no
  // date would mean 2000-01-01, no latitude the equator.
  for (const char* required : {"date", "time", "utc-offset", "latitude", "longitude"})
    if (options.count(required) == 0) throw OptionError(std::string("--") + required + " is required");
  SunRequest request;
  for (const auto& [name, value] : options) {
    // Fresh for each option: when a parser returns no value the request keeps its default, and the
    // text left here is thrown below.
    std::string error;
    if (name == "date") {
      if (const std::optional<CivilDate> date = ParseIsoDate(value, error)) request.date = *date;
    } else if (name == "time") {
      if (const std::optional<double> hours = ParseClockTime(value, error)) request.hours = *hours;
    } else if (name == "utc-offset") {
      if (const std::optional<double> offset = ParseUtcOffset(value, error)) request.utcOffset = *offset;
    } else if (!SetSiteOption(request.site, name, value)) {
      throw OptionError("--" + name + ": unknown option");
    }
    if (!error.empty()) throw OptionError("--" + name + ": " + error);
  }
  return request;
}

nlohmann::json SunReportJson(const SunRequest& request) {
  const SunPosition position = SolarPosition(request.date, request.hours, request.utcOffset, request.site);
  const SunDay day = SunTimes(request.date, request.utcOffset, request.site);
  // An empty time becomes null. Transit is a plain double, so it converts to a filled optional and
  // gives a text.
  const auto time = [](const std::optional<double>& hours) {
    return hours ? nlohmann::json(FormatClockTime(*hours)) : nlohmann::json(nullptr);
  };
  nlohmann::json object;
  object["zenith"] = position.zenith;
  object["azimuth"] = position.azimuth;
  object["sunrise"] = time(day.sunrise);
  object["transit"] = time(day.transit);
  object["sunset"] = time(day.sunset);
  object["date"] = FormatIsoDate(request.date);
  object["time"] = FormatClockTime(request.hours);
  object["utc_offset"] = request.utcOffset;
  object["latitude"] = request.site.latitude;
  object["longitude"] = request.site.longitude;
  object["elevation"] = request.site.elevation;
  object["pressure"] = request.site.pressure;
  object["temperature"] = request.site.temperature;
  object["delta_t"] = request.site.deltaT;
  return object;
}

}  // namespace duroridu::sun
