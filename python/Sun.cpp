// duroridu.sun_position: the sun's position and times of day, the dict of
// duroridu-cli sun --format=json (sun/SunReport.h).
#include <pybind11/pybind11.h>

#include <map>
#include <string>

#include "python/Module.h"
#include "sun/SiteOptions.h"
#include "sun/SunReport.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace duroridu::python {
namespace {

py::object SunPositionPy(const py::dict& keywords) {
  std::map<std::string, std::string> texts;
  for (const auto& [key, value] : keywords) {
    if (value.is_none()) continue;
    const std::string name = key.cast<std::string>();
    std::string option = name;
    for (char& c : option)
      if (c == '_') c = '-';
    texts[option] = KeywordText("sun_position", name.c_str(), value);
  }
  nlohmann::json report;
  try {
    report = sun::SunReportJson(sun::SunRequestFrom(texts));
  } catch (const sun::OptionError& e) {
    throw py::value_error(KeywordMessage(e.what()));
  }
  return FromJson(report);
}

}  // namespace

void RegisterSun(py::module_& m) {
  py::options signatures;
  signatures.disable_function_signatures();
  m.def(
      "sun_position",
      [](const py::object& date, const py::object& time, const py::object& utc_offset,
         const py::object& latitude, const py::object& longitude, const py::object& elevation,
         const py::object& pressure, const py::object& temperature, const py::object& delta_t) {
        py::dict keywords;
        keywords["date"] = date;
        keywords["time"] = time;
        keywords["utc_offset"] = utc_offset;
        keywords["latitude"] = latitude;
        keywords["longitude"] = longitude;
        keywords["elevation"] = elevation;
        keywords["pressure"] = pressure;
        keywords["temperature"] = temperature;
        keywords["delta_t"] = delta_t;
        return SunPositionPy(keywords);
      },
      "date"_a, "time"_a, "utc_offset"_a, "latitude"_a, "longitude"_a, py::kw_only(),
      "elevation"_a = py::none(), "pressure"_a = py::none(), "temperature"_a = py::none(),
      "delta_t"_a = py::none(),
      WithTextSignature("sun_position",
                        "date, time, utc_offset, latitude, longitude, *, elevation=None, pressure=None, "
                        "temperature=None, delta_t=None",
                        R"doc(The sun's topocentric position at a place and local time (the Solar
Position Algorithm of Reda and Andreas 2004), and the day's sunrise, transit
and sunset in that local time.

date is "YYYY-MM-DD" or a datetime.date, time "HH:MM[:SS]" or a
datetime.time, utc_offset hours (-7, 5.5) or "+02:00"; latitude and
longitude in degrees (north and east positive); elevation in metres,
pressure in hPa and temperature in degrees C (annual means, for the
refraction), delta_t (TT - UT1) in seconds.

Returns the dict of duroridu-cli sun --format=json: "zenith" and "azimuth"
(degrees, the azimuth from north through east), "sunrise", "transit" and
"sunset" ("HH:MM:SS", None when the sun neither rises nor sets that day) and
the settings used.

    >>> p = duroridu.sun_position("2003-10-17", "12:30:30", -7, 39.742476, -105.1786,
    ...                           elevation=1830.14, pressure=820, temperature=11, delta_t=67)
    >>> round(p["zenith"], 5), round(p["azimuth"], 5), p["sunrise"]
    (50.11162, 194.34024, '06:12:43')

Raises ValueError naming the argument that it cannot take.)doc")
          .c_str());
}

}  // namespace duroridu::python
