#include "pipeline/PlotReport.h"

#include <cmath>

#include "analysis/ReportJson.h"
#include "input/MeasurementReader.h"
#include "light/LightReport.h"
#include "pipeline/PhotoReport.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

using nlohmann::json;

json Optional(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

}  // namespace

std::optional<light::CoverResult> PlotCover(const PlotResult& plot) {
  if (plot.Files || plot.Rings.empty()) return std::nullopt;
  std::optional<photo::PhotoSettings> first;
  bool sameSun = true;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    if (m >= plot.Used.size() || !plot.Used[m] || !plot.Members[m].Photo) continue;
    const photo::PhotoSettings& settings = plot.Members[m].Photo->Settings;
    if (!first)
      first = settings;
    else if (settings.SolarZenith != first->SolarZenith)
      sameSun = false;
  }
  light::CoverSettings settings;
  if (first) {
    settings.fcoverAngle = first->FcoverAngle;
    if (sameSun) settings.solarZenith = first->SolarZenith;
  }
  std::vector<light::RingMean> rings;
  bool spread = true;
  for (const PlotRing& ring : plot.Rings) {
    rings.push_back({ring.From, ring.To, (ring.From + ring.To) / 2, ring.MeanT, ring.Se.value_or(0)});
    spread = spread && ring.Se;
  }
  light::CoverResult cover = light::ComputeCover(rings, settings);
  // One photo gives no spread across photos: the figures stand alone.
  if (!spread)
    for (light::CoverFigure* figure : {&cover.fcover, &cover.fipar, &cover.faparWhite})
      figure->se = figure->low = figure->high = std::nullopt;
  return cover;
}

json PlotMemberJson(const PlotResult& plot, std::size_t member) {
  const PipelineOutcome& outcome = plot.Members[member];
  const std::string& name = plot.MemberNames[member];
  json object;
  object = plot.Files ? FileOutcomeJson(name, outcome) : PhotoOutcomeJson(name, outcome);
  object["used"] = member < plot.Used.size() && plot.Used[member];
  if (member < plot.Info.size()) {
    const MemberInfo& info = plot.Info[member];
    object["line"] = info.Line;
    for (const auto& [key, value] : info.Fields) object[key] = value;
    json options = json::object();
    for (const auto& [key, value] : info.Options) options[key] = value;
    object["options"] = options;
  }
  return object;
}

json PlotJson(const std::string& name, const PipelineOutcome& outcome) {
  json object = FileOutcomeJson(name, outcome);
  object.erase(fields::kFile.Key);
  object.erase(fields::kFileBytes.Key);
  object[fields::kPlot.Key] = name;
  object[fields::kProgram.Key] = ProgramVersion();
  json photos = json::array(), rings = json::array();
  json logAverage = nullptr;
  json omega = nullptr;
  int used = 0;
  if (const PlotResult* plot = outcome.Plot.get()) {
    used = plot->PhotosUsed;
    for (std::size_t m = 0; m < plot->Members.size(); ++m) photos.push_back(PlotMemberJson(*plot, m));
    for (const PlotRing& ring : plot->Rings) {
      rings.push_back({{"angle", ring.Angle},
                       {"from", plot->Files ? json(nullptr) : json(ring.From)},
                       {"to", plot->Files ? json(nullptr) : json(ring.To)},
                       {"mean_t", ring.MeanT},
                       {"se", Optional(ring.Se)},
                       {"photos", ring.Photos},
                       {"cells", ring.Cells},
                       {"log_average_t", ring.LogAverageT > 0 ? json(ring.LogAverageT) : json(nullptr)}});
    }
    if (plot->LogAverage.Triple) {
      const TResultTriple& t = *plot->LogAverage.Triple;
      logAverage = {
          {"x", t.X}, {"lai", t.LAI}, {"mla", t.MLA}, {"lai_lx", Optional(plot->LogAverage.MillerLAI)}};
    }
    omega = Optional(plot->Omega);
  }
  object[fields::kPhotosUsed.Key] = used;
  object[fields::kPhotos.Key] = photos;
  object[fields::kRings.Key] = rings;
  object[fields::kLogAverage.Key] = logAverage;
  object[fields::kOmega.Key] = omega;
  const std::optional<light::CoverResult> cover = outcome.Plot ? PlotCover(*outcome.Plot) : std::nullopt;
  nlohmann::json coverJson = light::CoverJson(cover.value_or(light::CoverResult()));
  if (!cover) coverJson[fields::kFcoverAngle.Key] = nullptr;
  object.update(coverJson);
  return object;
}

std::string SharedPhotoSettings(const PlotResult& plot) {
  std::optional<std::string> shared;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    if (!plot.Used[m] || !plot.Members[m].Photo) continue;
    const std::string settings = photo::DescribePhotoSettings(plot.Members[m].Photo->Settings);
    if (shared && *shared != settings) return {};
    shared = settings;
  }
  return shared.value_or(std::string());
}

std::string PlotMeasurementFileText(const std::string& name, const PipelineOutcome& outcome) {
  const PlotResult* plot = outcome.Plot.get();
  if (!plot || plot->Rings.empty()) return {};
  std::string text = "Angle T SE: plot " + name + ", ring means of " + std::to_string(plot->PhotosUsed) +
                     " " + (plot->Files ? "files" : "photos") + ", SE across them (sd_kind se), " +
                     ProgramVersion();
  // How each member was made, on the same line: a second header line would
  // be a question to the reader.
  const std::string shared = SharedPhotoSettings(*plot);
  if (!shared.empty()) text += "; settings: " + shared;
  for (std::size_t m = 0; m < plot->Members.size(); ++m) {
    if (!plot->Used[m]) continue;
    text += "; " + plot->MemberNames[m];
    const photo::PhotoResult* p = plot->Members[m].Photo ? &*plot->Members[m].Photo : nullptr;
    if (!p) continue;
    text += ": circle=" + FormatGeneral(p->Mask.X, '.') + "," + FormatGeneral(p->Mask.Y, '.') + "," +
            FormatGeneral(p->Mask.Radius, '.') + " threshold-value=";
    for (std::size_t i = 0; i < p->Thresholds.size(); ++i)
      text += (i ? "," : "") + std::to_string(p->Thresholds[i]);
    if (shared.empty()) text += " " + photo::DescribePhotoSettings(p->Settings);
  }
  text = HeaderLineText(text) + "\n";
  for (const PlotRing& ring : plot->Rings)
    text += FormatGeneral(ring.Angle, '.') + " " + FormatGeneral(ring.MeanT, '.') + " " +
            FormatGeneral(ring.Se.value_or(0), '.') + "\n";
  return text;
}

}  // namespace duroridu
