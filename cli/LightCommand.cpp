// duroridu-cli light [photo options] --latitude=DEG --longitude=DEG
//                    --from-date=YYYY-MM-DD --to-date=YYYY-MM-DD
//                    [light options] [--plot=NAME] IMAGE...
// duroridu-cli light [photo options] [light options] --manifest=CAMPAIGN.csv
//
// Each photo is decoded once and analysed on a sky grid (light/PhotoLight.h:
// rings over the zenith range 0 to 90 degrees, or the lens's field where
// smaller, by segments; 9 x 36 unless given), whose cells' gap fractions are
// the sky map of the light calculation. Photos run on all cores, a bounded
// window of them at once, and their results are written in input order.
// With --plot the photos are one plot: one light from the mean of their
// sky maps (light/PlotSky.h); a manifest gives many plots, each row with its
// own photo options and each plot with its own site.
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
#include "cli/Batch.h"
#include "cli/Output.h"
#include "cli/StandardOutput.h"
#include "cli/Subcommand.h"
#include "light/LightReport.h"
#include "light/PhotoLight.h"
#include "light/PlotSky.h"
#include "photo/PhotoSettings.h"
#include "pipeline/Manifest.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"
#include "util/OrderedBatch.h"

namespace duroridu::cli {

namespace {

constexpr const char* kCommand = "duroridu-cli light";

int UsageError(const std::string& message) {
  return SubcommandUsageError(kCommand, message);
}

// The help of each light option but those shared with the photo options
// (whose help is the photo table's).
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
      {"time", {"HH:MM", "Local time on --from-date whose sun gives\nFIPAR, instead of --solar-zenith"}},
      {"pressure", {"HPA", "Annual mean air pressure (default 1010)"}},
      {"temperature", {"C", "Annual mean temperature (default 10)"}},
      {"delta-t", {"S", "TT - UT1 in seconds (default 69.2)"}},
  };
  return help;
}

std::string Fixed(double value, int digits) {
  return FormatNumber(value == 0 ? 0.0 : value, {NumberFormat::Style::Fixed, digits, '.'});
}

// The figures under the heading line `heading`.
std::string Text(const std::string& heading, const light::LightResult& r, const light::LightSettings& s) {
  const auto line = [](const char* caption, const std::string& value) {
    std::string text = caption;
    text.resize(40, ' ');
    return text + value + "\n";
  };
  std::string text = heading + "\n";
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
  text += light::CoverText(r.cover, 40);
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

int CannotWrite() {
  std::fprintf(stderr, "%s: cannot write the results: %s\n", kCommand, std::strerror(errno));
  return 1;
}

// The message of what `work` throws, or empty when it ends well.
template <typename Work>
std::string ErrorOf(Work work) {
  try {
    work();
  } catch (const photo::PhotoError& e) {
    return e.Path().empty() ? e.what() : e.Detail();  // the file is named by the caller
  } catch (const light::LightError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "not enough memory for the photo";
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The sky map of one photo, or why there is none.
struct PhotoSkyMap {
  std::optional<light::SkyMap> map;
  std::vector<std::string> warnings;
  std::string error;
};

PhotoSkyMap SkyMapOf(const std::string& path, const photo::PhotoSettings& grid) {
  PhotoSkyMap photo;
  photo.error = ErrorOf([&] {
    light::PhotoSky sky = light::AnalyseSkyFile(path, grid);
    photo.warnings = sky.warnings;
    light::ValidateSkyMap(sky.map);
    photo.map = std::move(sky.map);
  });
  return photo;
}

// The light of one photo, or why there is none.
struct PhotoLight {
  std::optional<light::LightResult> result;
  std::vector<std::string> warnings;
  std::string error;
};

PhotoLight LightOf(const std::string& path, const photo::PhotoSettings& grid,
                   const light::LightSettings& settings) {
  PhotoSkyMap sky = SkyMapOf(path, grid);
  PhotoLight photo{std::nullopt, std::move(sky.warnings), std::move(sky.error)};
  if (sky.map) photo.error = ErrorOf([&] { photo.result = light::ComputeLight(*sky.map, settings); });
  return photo;
}

// A plot: its photos, each with its sky grid (the rows of a manifest may
// set their own), and its site.
struct LightPhoto {
  std::string name;  // as given or written in the manifest
  std::string path;  // what is read
  photo::PhotoSettings grid;
};
struct LightPlot {
  std::string name;
  std::vector<LightPhoto> photos;
  light::LightSettings settings;
};

// The text of one plot in `format` from the sky maps of its used photos and
// the objects of all its photos; `first` for the JSON array's opening.
std::string PlotText(const LightPlot& plot, const std::vector<light::SkyMap>& maps,
                     const nlohmann::json& photos, const std::string& format, bool first, bool& allGood) {
  std::optional<light::LightResult> result;
  const std::string error =
      ErrorOf([&] { result = light::ComputeLight(light::MeanSkyMap(maps), plot.settings); });
  if (!result) {
    std::fprintf(stderr, "%s: plot %s: error: %s\n", kCommand, QuoteName(plot.name).c_str(), error.c_str());
    allGood = false;
  }
  const std::string used = std::to_string(maps.size()), given = std::to_string(plot.photos.size());
  if (format == "json" || format == "jsonl") {
    const nlohmann::json object = {
        {"plot", plot.name},
        {"photos_used", maps.size()},
        {"photos", photos},
        {"error", result ? nlohmann::json(nullptr) : nlohmann::json(error)},
        {"light", result ? light::LightJson(*result, plot.settings) : nlohmann::json(nullptr)}};
    return format == "json" ? std::string(first ? "[\n" : ",\n") + JsonArrayItem(JsonText(object))
                            : JsonLine(object);
  }
  if (format == "csv") {
    std::string text = CsvField(plot.name) + "," + given + "," + used;
    const std::vector<std::string> cells = result ? light::LightCsvCells(*result, plot.settings)
                                                  : std::vector<std::string>(light::LightCsvColumns().size());
    for (const std::string& cell : cells) text += "," + cell;
    return text + "," + (result ? std::string() : CsvField(error)) + "\n";
  }
  if (!result) return {};
  return std::string(first ? "" : "\n") +
         Text("Plot " + QuoteName(plot.name) + ": " + used + " of " + given + " photos", *result,
              plot.settings);
}

// The plots: every photo's sky map on all cores, in order, and each plot's
// light from the mean of its maps once its last photo is done. A photo
// without a map is named and left out; a plot without any has no light.
int RunLightPlots(const std::vector<LightPlot>& plots, const std::string& format, bool rowsLeftOut) {
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (plot, photo)
  for (std::size_t p = 0; p < plots.size(); ++p)
    for (std::size_t i = 0; i < plots[p].photos.size(); ++i) order.emplace_back(p, i);
  StandardOutput out;
  out.InstallSignalHandlers();
  if (format == "csv") {
    std::string header = "plot,photos,photos_used";
    for (const std::string& column : light::LightCsvColumns()) header += "," + column;
    if (!(out.Append(header + ",error\n") && out.Commit())) return CannotWrite();
  }
  bool allGood = !rowsLeftOut, written = true;
  std::size_t plotsWritten = 0;
  std::vector<light::SkyMap> maps;
  nlohmann::json photos = nlohmann::json::array();
  RunInOrder<PhotoSkyMap>(
      order.size(),
      [&](std::size_t k, PhotoSkyMap& sky) {
        const LightPhoto& photo = plots[order[k].first].photos[order[k].second];
        sky = SkyMapOf(photo.path, photo.grid);
      },
      [&](std::size_t k, const PhotoSkyMap& sky) {
        const LightPlot& plot = plots[order[k].first];
        const LightPhoto& photo = plot.photos[order[k].second];
        const std::string quoted = QuoteName(photo.name);
        for (const std::string& warning : sky.warnings)
          std::fprintf(stderr, "%s: warning: %s\n", quoted.c_str(), warning.c_str());
        if (sky.map) {
          maps.push_back(*sky.map);
        } else {
          std::fprintf(stderr, "%s: error: %s (left out of the plot)\n", quoted.c_str(), sky.error.c_str());
          allGood = false;
        }
        photos.push_back({{"file", photo.name},
                          {"used", sky.map.has_value()},
                          {"error", sky.map ? nlohmann::json(nullptr) : nlohmann::json(sky.error)},
                          {"warnings", sky.warnings}});
        if (order[k].second + 1 < plot.photos.size()) return true;
        const std::string text = PlotText(plot, maps, photos, format, plotsWritten == 0, allGood);
        maps.clear();
        photos = nlohmann::json::array();
        ++plotsWritten;
        written = out.Append(text) && out.Commit();
        return written;
      });
  if (!written) return CannotWrite();
  if (format == "json" && !out.Append(plotsWritten == 0 ? "[]\n" : "\n]\n")) return CannotWrite();
  if (!out.Flush()) return CannotWrite();
  return allGood ? 0 : 1;
}

// The plots of a campaign manifest. Each row's photo options override the
// command line's (`given`) for its photo, on the light's sky grid; a plot's
// site is the command line's with its rows' latitude, longitude and north,
// which its rows must agree on. A row that cannot be used is named and left
// out (`rowsLeftOut`).
std::vector<LightPlot> PlotsOfManifest(const Manifest& manifest,
                                       std::vector<std::pair<std::string, std::string>> given,
                                       const light::LightSettings& site, bool& rowsLeftOut) {
  const auto has = [](const std::vector<std::pair<std::string, std::string>>& options, const char* name) {
    return std::any_of(options.begin(), options.end(), [name](const auto& o) { return o.first == name; });
  };
  // The sky grid's own defaults where the command line sets none.
  if (!has(given, "rings")) given.emplace_back("rings", "9");
  if (!has(given, "segments")) given.emplace_back("segments", "36");
  const std::string manifestName = QuoteName(manifest.Name);
  const auto leftOut = [&](int line, const std::string& why) {
    std::fprintf(stderr, "%s: %s: line %d: %s\n", kCommand, manifestName.c_str(), line, why.c_str());
    rowsLeftOut = true;
  };
  for (const ManifestProblem& problem : manifest.Problems)
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, manifestName.c_str(), problem.Text.c_str());
  rowsLeftOut = rowsLeftOut || !manifest.Problems.empty();

  std::vector<LightPlot> plots;
  std::map<std::string, std::size_t> plotOf;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>>
      siteOf;  // a plot's first site fields
  for (const ManifestRow& row : manifest.Rows) {
    // The image top's azimuth places the sun's tracks: the light's north.
    std::vector<std::pair<std::string, std::string>> options, fields;
    for (const auto& option : row.Options) (option.first == "north" ? fields : options).push_back(option);
    LightPhoto photo{row.Path, row.Resolved, {}};
    try {
      photo.grid = SettingsWith(given, options, OptionSpelling::CommandLine);
      if (!has(given, "to") && !has(options, "to")) photo.grid.To = std::min(90.0, photo.grid.MaxAngle);
      light::CheckSkyGrid(photo.grid);
    } catch (const photo::PhotoError& e) {
      leftOut(row.Line, e.what());
      continue;
    }
    for (const auto& [name, value] : row.Fields)
      if (name == "latitude" || name == "longitude" || name == "north") fields.emplace_back(name, value);
    light::LightSettings settings = site;
    try {
      for (const auto& [name, value] : fields) light::SetLightOption(settings, name, value);
      light::ValidateLightSettings(settings);
    } catch (const light::LightError& e) {
      leftOut(row.Line, e.what());
      continue;
    }
    const auto [at, added] = plotOf.emplace(row.Plot, plots.size());
    if (added) {
      plots.push_back({row.Plot, {}, settings});
      siteOf[row.Plot] = fields;
    } else if (siteOf[row.Plot] != fields) {
      leftOut(row.Line,
              "the latitude, longitude or north differs from the first row of plot " + QuoteName(row.Plot));
      continue;
    }
    plots[at->second].photos.push_back(std::move(photo));
  }
  return plots;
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
                 "json  an array of {file, error, warnings, light}\n"
                 "jsonl the same objects, one per line")
      ->type_name("FORMAT");
  std::map<std::string, std::string> photoValues, lightValues;
  std::vector<std::pair<std::string, CLI::Option*>> photoOptions, lightOptions;
  bool zonal = false;
  const std::vector<std::string>& lightNames = light::LightOptionNames();
  for (const std::string& name : photo::PhotoOptionNames()) {
    // The image top's azimuth places the sun's tracks: the light's own
    // --north, where the photo options have one too.
    if (std::find(lightNames.begin(), lightNames.end(), name) != lightNames.end()) continue;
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
    const photo::PhotoOption* shared = light::IsCoverOption(name) ? photo::FindPhotoOption(name) : nullptr;
    const auto& [type, help] = shared != nullptr
                                   ? std::pair<const char*, const char*>{shared->ValueName, shared->Help}
                                   : LightOptionHelp().at(name);
    CLI::Option* option = app.add_option("--" + name, lightValues[name], help)->type_name(type);
    option->group("Light options");
    lightOptions.emplace_back(name, option);
  }
  std::string plot, manifest;
  CLI::Option* manifestOption = app.add_option("--manifest", manifest,
                                               "A campaign manifest (CSV: plot,path[,latitude,\n"
                                               "longitude,north][,photo options]): the light of\n"
                                               "each plot, from the mean of its photos' sky maps")
                                    ->type_name("FILE");
  CLI::Option* plotOption = app.add_option("--plot", plot,
                                           "The IMAGEs are the photos of one plot: its light\n"
                                           "from the mean of their sky maps, each photo's\n"
                                           "own light left out")
                                ->type_name("NAME");
  plotOption->excludes(manifestOption);
  app.add_option("IMAGE", images, "JPEG, PNG or TIFF photographs (none with --manifest)")
      ->excludes(manifestOption)
      ->type_name("");
  app.footer(
      "The sky grid's rings run from the zenith; segment 1 starts at the image top\n"
      "and they turn top -> left -> bottom -> right (north -> east seen from below\n"
      "when the top points north; --north gives the top's azimuth otherwise).\n"
      "A manifest's paths are relative to its folder; a row's photo option\n"
      "columns override the command line's for its photo, its latitude,\n"
      "longitude and north columns give its plot's site (the rows of a plot\n"
      "agree on them), and a row that cannot be used is named and left out.\n"
      "Exit status: 0 when every photo gave a result, 1 when any did not or a\n"
      "manifest row was left out, 2 on a usage error.");
  if (const std::optional<int> status = ParseSubcommand(app, argc, argv, kCommand)) return *status;
  const bool csv = format == "csv", json = format == "json", jsonl = format == "jsonl";
  if (format != "text" && !csv && !json && !jsonl)
    return UsageError("--format: " + QuoteValue(format) + " is not text, csv, json or jsonl");

  if (images.empty() && manifestOption->count() == 0) return UsageError("IMAGE is required");

  photo::PhotoSettings settings;
  light::LightSettings lightSettings;
  std::vector<std::pair<std::string, std::string>> given;  // the photo options given
  try {
    settings = light::SkyGridOf(settings);
    bool toGiven = false;
    for (const auto& [name, option] : photoOptions) {
      if (option->count() == 0) continue;
      given.emplace_back(name, name == "zonal" ? (zonal ? "true" : "false") : photoValues[name]);
      photo::SetPhotoOption(settings, name, given.back().second);
      toGiven = toGiven || name == "to";
    }
    if (!toGiven) settings.To = std::min(90.0, settings.MaxAngle);
    light::CheckSkyGrid(settings);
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

  if (manifestOption->count() > 0) {
    Manifest campaign;
    try {
      campaign = ReadManifest(manifest);
    } catch (const ManifestError& e) {
      std::fprintf(stderr, "%s: %s\n", kCommand, e.what());
      return 1;
    }
    bool rowsLeftOut = false;
    const std::vector<LightPlot> plots = PlotsOfManifest(campaign, given, lightSettings, rowsLeftOut);
    return RunLightPlots(plots, format, rowsLeftOut);
  }
  if (plotOption->count() > 0) {
    LightPlot one{plot, {}, lightSettings};
    for (const std::string& image : images) one.photos.push_back({image, image, settings});
    return RunLightPlots({one}, format, false);
  }
  const std::vector<std::string>& names = images;
  StandardOutput out;
  out.InstallSignalHandlers();
  if (csv) {
    std::string header = "file";
    for (const std::string& column : light::LightCsvColumns()) header += "," + column;
    if (!(out.Append(header + ",error\n") && out.Commit())) return CannotWrite();
  }
  bool allGood = true, written = true;
  RunInOrder<PhotoLight>(
      names.size(),
      [&](std::size_t i, PhotoLight& photo) { photo = LightOf(names[i], settings, lightSettings); },
      [&](std::size_t i, const PhotoLight& photo) {
        const std::string& name = names[i];
        const std::string quoted = QuoteName(name);
        for (const std::string& warning : photo.warnings)
          std::fprintf(stderr, "%s: warning: %s\n", quoted.c_str(), warning.c_str());
        if (!photo.result) {
          std::fprintf(stderr, "%s: error: %s\n", quoted.c_str(), photo.error.c_str());
          allGood = false;
        }
        std::string text;
        if (json || jsonl) {
          const nlohmann::json object = {
              {"file", name},
              {"error", photo.result ? nlohmann::json(nullptr) : nlohmann::json(photo.error)},
              {"warnings", photo.warnings},
              {"light",
               photo.result ? light::LightJson(*photo.result, lightSettings) : nlohmann::json(nullptr)}};
          text =
              json ? std::string(i == 0 ? "[\n" : ",\n") + JsonArrayItem(JsonText(object)) : JsonLine(object);
        } else if (csv) {
          text = CsvField(name);
          const std::vector<std::string> cells =
              photo.result ? light::LightCsvCells(*photo.result, lightSettings)
                           : std::vector<std::string>(light::LightCsvColumns().size());
          for (const std::string& cell : cells) text += "," + cell;
          text += "," + (photo.result ? std::string() : CsvField(photo.error)) + "\n";
        } else if (photo.result) {
          text = Text(QuoteName(name), *photo.result, lightSettings);
        }
        written = out.Append(text) && out.Commit();
        return written;
      });
  if (!written) return CannotWrite();
  if (json && !out.Append(names.empty() ? "[]\n" : "\n]\n")) return CannotWrite();
  if (!out.Flush()) return CannotWrite();
  return allGood ? 0 : 1;
}

}  // namespace duroridu::cli
