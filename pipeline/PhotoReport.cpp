#include "pipeline/PhotoReport.h"

#include <cmath>

#include "analysis/ReportJson.h"

namespace duroridu {

namespace {

using nlohmann::json;

json NumberOrNull(double value) {
  return std::isfinite(value) ? json(value) : json(nullptr);
}

}  // namespace

json PhotoJson(const photo::PhotoResult& result) {
  const photo::PhotoSettings& settings = result.Settings;
  json photo = json::object();
  photo["width"] = result.Width;
  photo["height"] = result.Height;
  photo["channel"] = photo::ChannelName(settings.Of);
  photo["gamma"] = settings.Gamma;
  photo["stretch"] = settings.Stretch == photo::StretchKind::MinMax ? json("minmax")
                     : settings.Stretch == photo::StretchKind::None
                         ? json("none")
                         : json({{"percentile", {settings.StretchLow, settings.StretchHigh}}});
  photo["orientation"] = result.Orientation;
  photo["facing"] = settings.FacingDown ? "down" : "up";
  photo["north"] = settings.North;
  photo["mask"] = {
      {"x", result.Mask.X}, {"y", result.Mask.Y}, {"radius", result.Mask.Radius}, {"how", result.MaskHow}};
  photo["lens"] = settings.Lens;
  photo["max_angle"] = settings.MaxAngle;
  json value = result.Thresholds.size() == 1 ? json(result.Thresholds.front()) : json(result.Thresholds);
  photo["threshold"] = {{"method", settings.Threshold}, {"value", value}};
  photo["openness"] = result.Openness;
  photo["lxg1"] = NumberOrNull(result.LXG1);
  photo["lxg2"] = NumberOrNull(result.LXG2);

  json angles = json::array(), values = json::array(), pixels = json::array();
  const std::size_t segments = static_cast<std::size_t>(result.Segments);
  for (std::size_t ring = 0; ring < result.Rings.size(); ++ring) {
    angles.push_back(result.Rings[ring].Angle);
    json rowValues = json::array(), rowPixels = json::array();
    for (std::size_t s = 0; s < segments; ++s) {
      rowValues.push_back(result.GapFractions[ring * segments + s]);
      rowPixels.push_back(result.Pixels[ring * segments + s]);
    }
    values.push_back(std::move(rowValues));
    pixels.push_back(std::move(rowPixels));
  }
  json azimuths = json::array();
  for (const auto& pair : photo::SegmentAzimuths(settings)) azimuths.push_back({pair[0], pair[1]});
  json gaps = {{"angles", angles},
               {"segments", result.Segments},
               {"azimuths", azimuths},
               {"values", values},
               {"pixels", pixels}};
  return {{"photo", photo}, {"gap_fractions", gaps}};
}

json PhotoOutcomeJson(const std::string& name, const PipelineOutcome& outcome) {
  json object = outcome.Report ? ReportJson(name, *outcome.Report, outcome.Warnings)
                               : FailedFileJson(name, outcome.Records, outcome.Message, outcome.Warnings);
  if (outcome.Photo) {
    object.update(PhotoJson(*outcome.Photo));
  } else {
    object["photo"] = nullptr;
    object["gap_fractions"] = nullptr;
  }
  return object;
}

}  // namespace duroridu
