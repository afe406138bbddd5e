// duroridu-cli sun --date=YYYY-MM-DD --time=HH:MM[:SS] --utc-offset=OFFSET
//                  --latitude=DEG --longitude=DEG [--elevation=M]
//                  [--pressure=HPA] [--temperature=C] [--delta-t=S]
//                  [--format=text|csv|json]
#include "cli/SunCommand.h"
#include "cli/Subcommand.h"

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
#include "sun/SiteOptions.h"
#include "sun/SunReport.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli sun";

int UsageError(const std::string& message) {
  return SubcommandUsageError(kCommand, message);
}

// For the text format only; the CSV format writes the angles with FormatRoundTrip instead.
std::string Degrees(double value) {
  return FormatNumber(value, {NumberFormat::Style::Fixed, 6, '.'});
}

}  // namespace

// The options are gathered as text, checked and computed by the sun module, and the resulting JSON
// object is the one source for all three output formats. Usage errors return before anything is
// written to standard output.
int RunSunCommand(int argc, char** argv) {
  CLI::App app{
      "Prints the sun's topocentric zenith angle and azimuth (degrees from north\n"
      "through east) at a place and local time, and the day's sunrise, transit\n"
      "and sunset in that local time, by the Solar Position Algorithm of Reda and\n"
      "Andreas (2004).",
      kCommand};
  app.get_formatter()->column_width(26);
  // Applies only to options added after it, so it must stay above the add_option calls. Of
  // --date=A --date=B the last, B, counts; CLI11's default would refuse the repeat.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string format = "text";
  // CLI11 keeps references to these strings. A map's elements stay where they are when more keys
  // are added, which a growing vector would not promise.
  std::map<std::string, std::string> values;
  // In the order of sun::SunOptionNames().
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
  // The pointers belong to `app`; they are kept to ask after the parse which options were given.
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
  // The condition tests whether there is a status, not its value: --help yields 0 and still ends
  // the command here.
  if (const std::optional<int> status = ParseSubcommand(app, argc, argv, kCommand)) return *status;
  if (format != "text" && format != "csv" && format != "json")
    return UsageError("--format: " + QuoteValue(format) + " is not text, csv or json");

  std::map<std::string, std::string> texts;
  // An option left out has no entry at all, so SunRequestFrom can tell it from one given with an
  // empty value.
  for (const auto& [name, option] : given)
    if (option->count() > 0) texts[name] = values[name];
  nlohmann::json report;
  try {
    // Both the reading of the options and the calculation are inside the try, so an OptionError
    // from either ends with status 2.
    report = sun::SunReportJson(sun::SunRequestFrom(texts));
  } catch (const sun::OptionError& e) {
    return UsageError(e.what());
  }
  // A null time becomes an empty string, which is the empty CSV cell.
  const auto time = [](const nlohmann::json& value) {
    return value.is_null() ? std::string() : value.get<std::string>();
  };
  std::string out;
  if (format == "json") {
    out = JsonText(report);
  } else if (format == "csv") {
    // The cells must keep the order of the header text. On a day without sunrise and sunset the
    // row reads ZENITH,AZIMUTH,,TRANSIT, with its last cell empty.
    out = "zenith,azimuth,sunrise,transit,sunset\n" + FormatRoundTrip(report["zenith"].get<double>()) + "," +
          FormatRoundTrip(report["azimuth"].get<double>()) + "," + time(report["sunrise"]) + "," +
          time(report["transit"]) + "," + time(report["sunset"]) + "\n";
  } else {
    // Used for sunrise and sunset only; the transit goes through `time` in every format but JSON.
    const auto text = [&](const nlohmann::json& value) { return value.is_null() ? "none" : time(value); };
    // Each label is padded to nine characters so that the figures line up.
    out = "zenith   " + Degrees(report["zenith"].get<double>()) + "\nazimuth  " +
          Degrees(report["azimuth"].get<double>()) + "\nsunrise  " + text(report["sunrise"]) + "\ntransit  " +
          time(report["transit"]) + "\nsunset   " + text(report["sunset"]) + "\n";
  }
  // fputs may only fill the buffer, so a full disk can first show at the flush; without that test
  // the command would return 0 for lost output.
  if (std::fputs(out.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the results: %s\n", kCommand, std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace duroridu::cli
