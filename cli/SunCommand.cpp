// duroridu-cli sun --date=YYYY-MM-DD --time=HH:MM[:SS] --utc-offset=OFFSET
//                  --latitude=DEG --longitude=DEG [--elevation=M]
//                  [--pressure=HPA] [--temperature=C] [--delta-t=S]
//                  [--format=text|csv|json]
#include "cli/SunCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/ReportJson.h"
#include "sun/CivilTime.h"
#include "sun/SiteOptions.h"
#include "sun/SolarPosition.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli sun";
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", kCommand,
               EscapeControls(message).c_str());
  return kExitUsage;
}

std::string Degrees(double value) {
  return FormatNumber(value, {NumberFormat::Style::Fixed, 6, '.'});
}

// A time of day, or what stands in its place on a day without it.
std::string TimeText(const std::optional<double>& hours, const sun::SunDay& day) {
  if (hours) return sun::FormatClockTime(*hours);
  return day.alwaysUp ? "none (the sun is up all day)" : "none (the sun is down all day)";
}

}  // namespace

int RunSunCommand(int argc, char** argv) {
  CLI::App app{
      "Prints the sun's topocentric zenith angle and azimuth (degrees from north\n"
      "through east) at a place and local time, and the day's sunrise, transit\n"
      "and sunset in that local time, by the Solar Position Algorithm of Reda and\n"
      "Andreas (2004).",
      kCommand};
  app.get_formatter()->column_width(26);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string format = "text";
  std::map<std::string, std::string> values;
  const std::vector<std::pair<std::string, std::pair<const char*, const char*>>> options = {
      {"date", {"YYYY-MM-DD", "Day (ISO 8601), required"}},
      {"time", {"HH:MM[:SS]", "Local clock time, required"}},
      {"utc-offset", {"OFFSET", "Clock ahead of UTC: +02:00, -07, 5.5 or Z,\nrequired"}},
      {"latitude", {"DEG", "Degrees, north positive, required"}},
      {"longitude", {"DEG", "Degrees, east positive, required"}},
      {"elevation", {"M", "Metres above sea level (default 0)"}},
      {"pressure", {"HPA", "Annual mean air pressure (default 1010)"}},
      {"temperature", {"C", "Annual mean temperature (default 10)"}},
      {"delta-t", {"S", "TT - UT1 in seconds (default 69.2)"}},
  };
  std::vector<std::pair<std::string, CLI::Option*>> given;
  for (const auto& [name, help] : options)
    given.emplace_back(name, app.add_option("--" + name, values[name], help.second)->type_name(help.first));
  app.add_option("--format", format,
                 "text  one line per figure (the default)\n"
                 "csv   a header line and one row\n"
                 "json  an object with zenith, azimuth, sunrise,\n"
                 "      transit, sunset and the settings")
      ->type_name("FORMAT");
  app.footer(
      "Times are the local clock of --utc-offset; sunrise and sunset are those of\n"
      "the upper limb with standard refraction, 'none' (JSON null, empty CSV\n"
      "cell) on a day of polar day or night.\n"
      "Exit status: 0 on success, 1 when the results cannot be written, 2 on a\n"
      "usage error.");
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() > 3 && argument.back() == '=' && argument.compare(0, 2, "--") == 0 &&
        argument.find('=') == argument.size() - 1)
      return UsageError(argument.substr(0, argument.size() - 1) + ": the value is missing");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what());
  }
  if (format != "text" && format != "csv" && format != "json")
    return UsageError("--format: " + QuoteValue(format) + " is not text, csv or json");

  sun::Site site;
  std::optional<sun::CivilDate> date;
  std::optional<double> hours, utcOffset;
  for (const auto& [name, option] : given) {
    if (option->count() == 0) continue;
    const std::string& value = values[name];
    std::string error;
    if (name == "date") {
      date = sun::ParseIsoDate(value, error);
    } else if (name == "time") {
      hours = sun::ParseClockTime(value, error);
    } else if (name == "utc-offset") {
      utcOffset = sun::ParseUtcOffset(value, error);
    } else {
      try {
        sun::SetSiteOption(site, name, value);
      } catch (const sun::OptionError& e) {
        return UsageError(e.what());
      }
    }
    if (!error.empty()) return UsageError("--" + name + ": " + error);
  }
  for (const auto& [name, option] : given) {
    if (option->count() == 0 && (name == "date" || name == "time" || name == "utc-offset" ||
                                 name == "latitude" || name == "longitude"))
      return UsageError("--" + name + " is required");
  }

  const sun::SunPosition position = sun::SolarPosition(*date, *hours, *utcOffset, site);
  const sun::SunDay day = sun::SunTimes(*date, *utcOffset, site);
  std::string out;
  if (format == "json") {
    nlohmann::json object;
    object["zenith"] = position.zenith;
    object["azimuth"] = position.azimuth;
    const auto time = [](const std::optional<double>& h) {
      return h ? nlohmann::json(sun::FormatClockTime(*h)) : nlohmann::json(nullptr);
    };
    object["sunrise"] = time(day.sunrise);
    object["transit"] = time(day.transit);
    object["sunset"] = time(day.sunset);
    object["date"] = sun::FormatIsoDate(*date);
    object["time"] = values["time"];
    object["utc_offset"] = *utcOffset;
    object["latitude"] = site.latitude;
    object["longitude"] = site.longitude;
    object["elevation"] = site.elevation;
    object["pressure"] = site.pressure;
    object["temperature"] = site.temperature;
    object["delta_t"] = site.deltaT;
    out = JsonText(object);
  } else if (format == "csv") {
    const auto cell = [](const std::optional<double>& h) {
      return h ? sun::FormatClockTime(*h) : std::string();
    };
    out = "zenith,azimuth,sunrise,transit,sunset\n" + FormatRoundTrip(position.zenith) + "," +
          FormatRoundTrip(position.azimuth) + "," + cell(day.sunrise) + "," + cell(day.transit) + "," +
          cell(day.sunset) + "\n";
  } else {
    out = "zenith   " + Degrees(position.zenith) + "\nazimuth  " + Degrees(position.azimuth) + "\nsunrise  " +
          TimeText(day.sunrise, day) + "\ntransit  " + sun::FormatClockTime(day.transit) + "\nsunset   " +
          TimeText(day.sunset, day) + "\n";
  }
  if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the results: %s\n", kCommand, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace duroridu::cli
