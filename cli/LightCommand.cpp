// duroridu-cli light [photo options] --latitude=DEG --longitude=DEG
//                    --from-date=YYYY-MM-DD --to-date=YYYY-MM-DD
//                    [light options] IMAGE...
//
// Each photo is analysed through the pipeline on a sky grid (rings over the
// zenith range 0 to 90 degrees, or the lens's field where smaller, by
// segments; 9 x 36 unless given), whose cells' gap fractions are the sky
// map of the light calculation.
#include "cli/LightCommand.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/ReportJson.h"
#include "cli/Output.h"
#include "cli/Subcommand.h"
#include "light/LightReport.h"
#include "photo/PhotoSettings.h"
#include "pipeline/Pipeline.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli light";

int UsageError(const std::string& message) {
  return SubcommandUsageError(kCommand, message);
}

// The help of each light option, in the order of LightOptionNames().
const std::map<std::string, std::pair<const char*, const char*>>& LightOptionHelp() {
  static const std::map<std::string, std::pair<const char*, const char*>> help = {
      {"latitude", {"DEG", "Site latitude, north positive (required)"}},
      {"longitude", {"DEG", "Site longitude, east positive (required)"}},
      {"from-date", {"YYYY-MM-DD", "First day of the period (required)"}},
      {"to-date", {"YYYY-MM-DD", "Last day of the period (required)"}},
      {"elevation", {"M", "Site elevation (default 0)"}},
      {"utc-offset", {"OFFSET", "Clock of the days: +02:00, -07, 5.5 (default\nthe site's mean solar time)"}},
      {"north", {"DEG", "Azimuth of the image top, declination\nincluded (default 0)"}},
      {"sky", {"MODEL", "Diffuse sky: uoc (uniform, default) or soc\n(standard overcast)"}},
      {"tau", {"T", "Clear-sky atmospheric transmission (default\n0.6)"}},
      {"step", {"MIN", "Time step in minutes (default 2)"}},
      {"clearness", {"KT", "Clearness index of the period (default 0.5)"}},
      {"beam-fraction", {"F", "Direct share of the global light (default\nfrom the clearness index)"}},
      {"par-fraction", {"F", "PAR share of the radiation (default 0.45)"}},
      {"par-conversion", {"Q", "umol of PAR per joule (default 4.57)"}},
      {"pressure", {"HPA", "Annual mean air pressure (default 1010)"}},
      {"temperature", {"C", "Annual mean temperature (default 10)"}},
      {"delta-t", {"S", "TT - UT1 in seconds (default 69.2)"}},
  };
  return help;
}

// A measurement table holds at most TMeasurementTable::kSlots cells, fewer
// than a fine sky grid has (9 x 36): the grid is analysed in passes of
// whole rings, each pass a zenith range of the same photo. The threshold
// comes from every pixel inside the mask, so each pass classifies the
// photo alike.
std::vector<photo::PhotoSettings> Passes(const photo::PhotoSettings& grid) {
  const int ringsPerPass = std::max(1, TMeasurementTable::kSlots / grid.Segments);
  std::vector<photo::PhotoSettings> passes;
  for (int first = 0; first < grid.Rings; first += ringsPerPass) {
    const int last = std::min(grid.Rings, first + ringsPerPass);
    photo::PhotoSettings pass = grid;
    pass.Rings = last - first;
    pass.From = grid.From + (grid.To - grid.From) * first / grid.Rings;
    pass.To = last == grid.Rings ? grid.To : grid.From + (grid.To - grid.From) * last / grid.Rings;
    passes.push_back(pass);
  }
  return passes;
}

// The passes' cells as the sky map: rings as zenith bands, segments from
// the top as sectors. Cells without pixels count as no sky (`empty`).
light::SkyMap SkyMapOf(const std::vector<photo::PhotoResult>& passes, int& empty) {
  light::SkyMap map;
  map.sectors = passes.front().Segments;
  empty = 0;
  for (const photo::PhotoResult& result : passes) {
    for (const photo::RingLimits& ring : result.Rings) map.zenithEdges.push_back(ring.From);
    for (double gap : result.GapFractions) {
      if (!std::isfinite(gap)) ++empty;
      map.gaps.push_back(std::isfinite(gap) ? std::clamp(gap, 0.0, 1.0) : 0.0);
    }
  }
  map.zenithEdges.push_back(passes.back().Rings.back().To);
  return map;
}

std::string Fixed(double value, int digits) {
  return FormatNumber(value == 0 ? 0.0 : value, {NumberFormat::Style::Fixed, digits, '.'});
}

std::string Text(const std::string& name, const light::LightResult& r, const light::LightSettings& s) {
  const auto line = [](const char* caption, const std::string& value) {
    std::string text = caption;
    text.resize(40, ' ');
    return text + value + "\n";
  };
  std::string text = QuoteName(name) + "\n";
  text += line("Canopy openness", Fixed(r.openness, 4));
  if (r.fieldAngle < 90)
    text += line(("Openness over 0-" + FormatGeneral(r.fieldAngle) + " degrees").c_str(),
                 Fixed(r.opennessField, 4));
  text += line("ISF (uniform overcast sky)", Fixed(r.isfUoc, 4));
  text += line("ISF (standard overcast sky)", Fixed(r.isfSoc, 4));
  text += line("DSF", Fixed(r.dsf, 4));
  text += line("GSF", Fixed(r.gsf, 4));
  text += line("Gap light index (%)", Fixed(r.gli, 2));
  text += line("Beam fraction", Fixed(r.beamFraction, 4));
  text += line("Above: direct, diffuse, total (MJ/m2)",
               Fixed(r.above.direct, 2) + "  " + Fixed(r.above.diffuse, 2) + "  " + Fixed(r.above.total, 2));
  text += line("Below: direct, diffuse, total (MJ/m2)",
               Fixed(r.below.direct, 2) + "  " + Fixed(r.below.diffuse, 2) + "  " + Fixed(r.below.total, 2));
  text += line("PAR above, below (mol/m2)",
               Fixed(light::ParMol(r.above.total, s), 1) + "  " + Fixed(light::ParMol(r.below.total, s), 1));
  text += line("Sunflecks (minutes per day)", Fixed(r.sunfleckMinutesPerDay, 1));
  text += line("Longest sunfleck (minutes)", Fixed(r.longestSunfleckMinutes, 1));
  text += "Month    Days  Above MJ/m2  Below MJ/m2  Below direct  Below diffuse  Sunfleck min/day\n";
  for (const light::LightPeriod& month : r.monthly) {
    const auto cell = [](const std::string& value, std::size_t width) {
      return std::string(value.size() < width ? width - value.size() : 0, ' ') + value;
    };
    text += month.label + cell(std::to_string(month.days), 6) + cell(Fixed(month.above.total, 2), 13) +
            cell(Fixed(month.below.total, 2), 13) + cell(Fixed(month.below.direct, 2), 14) +
            cell(Fixed(month.below.diffuse, 2), 15) + cell(Fixed(month.sunfleckMinutes / month.days, 1), 18) +
            "\n";
  }
  return text;
}

bool Written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "%s: cannot write the results: %s\n", kCommand, std::strerror(errno));
  return false;
}

}  // namespace

int RunLightCommand(int argc, char** argv) {
  CLI::App app{
      "The light under the canopy of hemispherical photographs taken upward: canopy\n"
      "openness, the indirect, direct and global site factors, the gap light index,\n"
      "the radiation above and below the canopy over a period and its sunflecks,\n"
      "from the gap fractions of a sky grid and the sun's tracks.",
      kCommand};
  app.get_formatter()->column_width(26);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string format = "text";
  std::vector<std::string> images;
  app.add_option("--format", format,
                 "text  the figures and a table by month (default)\n"
                 "csv   file, the light columns, error\n"
                 "json  an array of {file, error, warnings, light}")
      ->type_name("FORMAT");
  std::map<std::string, std::string> photoValues, lightValues;
  std::vector<std::pair<std::string, CLI::Option*>> photoOptions, lightOptions;
  bool zonal = false;
  for (const std::string& name : photo::PhotoOptionNames()) {
    // The light option of that name places the sky map under the sun.
    if (name == "north") continue;
    CLI::Option* option =
        name == "zonal"
            ? app.add_flag("--zonal", zonal, "As for duroridu-cli photo")
            : app.add_option(
                     "--" + name, photoValues[name],
                     name == "rings"      ? "As for duroridu-cli photo (default 9)"
                     : name == "segments" ? "As for duroridu-cli photo (default 36)"
                     : name == "to"
                         ? "End of the sky grid (default 90, or the\nlens's --max-angle where smaller)"
                         : "As for duroridu-cli photo")
                  ->type_name("VALUE");
    option->group("Photo options");
    photoOptions.emplace_back(name, option);
  }
  for (const std::string& name : light::LightOptionNames()) {
    const auto& [type, help] = LightOptionHelp().at(name);
    CLI::Option* option = app.add_option("--" + name, lightValues[name], help)->type_name(type);
    option->group("Light options");
    lightOptions.emplace_back(name, option);
  }
  app.add_option("IMAGE", images, "JPEG, PNG or TIFF photographs")->required()->type_name("");
  app.footer(
      "The sky grid's rings run from the zenith; segment 1 starts at the image top\n"
      "and they turn top -> left -> bottom -> right (north -> east seen from below\n"
      "when the top points north; --north gives the top's azimuth otherwise).\n"
      "Exit status: 0 when every photo gave a result, 1 when any did not, 2 on a\n"
      "usage error.");
  if (const std::optional<int> status = ParseSubcommand(app, argc, argv, kCommand)) return *status;
  const bool csv = format == "csv", json = format == "json";
  if (format != "text" && !csv && !json)
    return UsageError("--format: " + QuoteValue(format) + " is not text, csv or json");

  photo::PhotoSettings settings;
  light::LightSettings lightSettings;
  try {
    settings.Rings = 9;
    settings.Segments = 36;
    bool toGiven = false;
    for (const auto& [name, option] : photoOptions) {
      if (option->count() == 0) continue;
      photo::SetPhotoOption(settings, name, name == "zonal" ? (zonal ? "true" : "false") : photoValues[name]);
      toGiven = toGiven || name == "to";
    }
    if (settings.From != 0) return UsageError("--from: the sky grid starts at the zenith (--from=0)");
    if (!toGiven) settings.To = std::min(90.0, settings.MaxAngle);
    if (settings.To > 90) return UsageError("--to: the sky grid ends at the horizon (90) or before");
    if (settings.AnalyserRings)
      return UsageError("--rings: the sky grid needs rings without gaps, not analyser");
    for (const photo::PhotoSettings& pass : Passes(settings)) photo::ValidatePhotoSettings(pass);
  } catch (const photo::PhotoError& e) {
    return UsageError(e.what());
  }
  try {
    for (const auto& [name, option] : lightOptions)
      if (option->count() > 0) light::SetLightOption(lightSettings, name, lightValues[name]);
    light::ValidateLightSettings(lightSettings);
  } catch (const light::LightError& e) {
    return UsageError(e.what());
  }

  PipelineOptions pipeline;
  pipeline.Stage = PipelineStage::Read;
  if (csv) {
    std::string header = "file";
    for (const std::string& column : light::LightCsvColumns()) header += "," + column;
    std::fputs((header + ",error\n").c_str(), stdout);
  }
  const std::vector<photo::PhotoSettings> passes = Passes(settings);
  nlohmann::json document = nlohmann::json::array();
  bool allGood = true, writeFailed = false;
  std::vector<MeasurementSource> sources;
  for (const std::string& image : images)
    for (const photo::PhotoSettings& pass : passes) sources.push_back(MeasurementSource::Photo(image, pass));
  // The passes of the photo being gathered, its warnings (each once) and
  // its first error.
  std::vector<photo::PhotoResult> results;
  std::vector<std::string> warnings;
  std::string error;
  RunPipelines(sources, pipeline, [&](std::size_t i, PipelineOutcome& outcome) {
    if (writeFailed) return;
    const std::string& name = images[i / passes.size()];
    const std::string quoted = QuoteName(name);
    for (const ReaderWarning& warning : outcome.Warnings) {
      // A cell without sky is a gap fraction 0 here; the transmittance that
      // the inversion would give it is no concern of the light.
      if (warning.Text.find(" pixels; T set to ") != std::string::npos) continue;
      if (std::find(warnings.begin(), warnings.end(), warning.Text) == warnings.end())
        warnings.push_back(warning.Text);
    }
    if (outcome.Photo && error.empty()) {
      results.push_back(std::move(*outcome.Photo));
    } else if (error.empty()) {
      error = outcome.Message.empty() ? "no result" : outcome.Message;
    }
    if (i % passes.size() + 1 < passes.size()) return;

    // The photo's last pass: its light.
    std::optional<light::LightResult> result;
    if (error.empty()) {
      int empty = 0;
      const light::SkyMap map = SkyMapOf(results, empty);
      if (empty > 0)
        warnings.push_back(std::to_string(empty) +
                           " cells of the sky grid hold no pixel and count as no sky");
      try {
        light::ValidateSkyMap(map);
        result = light::ComputeLight(map, lightSettings);
      } catch (const light::LightError& e) {
        error = e.what();
      }
    }
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "%s: warning: %s\n", quoted.c_str(), warning.c_str());
    if (!result) {
      std::fprintf(stderr, "%s: error: %s\n", quoted.c_str(), error.c_str());
      allGood = false;
    }
    if (json) {
      document.push_back(
          {{"file", name},
           {"error", result ? nlohmann::json(nullptr) : nlohmann::json(error)},
           {"warnings", warnings},
           {"light", result ? light::LightJson(*result, lightSettings) : nlohmann::json(nullptr)}});
    } else if (csv) {
      std::string row = CsvField(name);
      const std::vector<std::string> cells = result
                                                 ? light::LightCsvCells(*result, lightSettings)
                                                 : std::vector<std::string>(light::LightCsvColumns().size());
      for (const std::string& cell : cells) row += "," + cell;
      row += "," + (result ? std::string() : CsvField(error)) + "\n";
      std::fputs(row.c_str(), stdout);
    } else if (result) {
      std::fputs(Text(name, *result, lightSettings).c_str(), stdout);
    }
    results.clear();
    warnings.clear();
    error.clear();
    if (!json) writeFailed = !Written();
  });
  if (writeFailed) return 1;
  if (json && (std::fputs(JsonText(document).c_str(), stdout) == EOF || !Written())) return 1;
  return allGood ? 0 : 1;
}

}  // namespace duroridu::cli
