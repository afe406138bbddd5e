#include "light/LightReport.h"

#include <algorithm>

#include "sun/CivilTime.h"
#include "util/NumberText.h"

namespace duroridu::light {

namespace {

nlohmann::json RadiationJson(const Radiation& radiation, const LightSettings& settings) {
  return {{"direct", radiation.direct},
          {"diffuse", radiation.diffuse},
          {"total", radiation.total},
          {"par_mol",
           {{"direct", ParMol(radiation.direct, settings)},
            {"diffuse", ParMol(radiation.diffuse, settings)},
            {"total", ParMol(radiation.total, settings)}}}};
}

nlohmann::json PeriodJson(const LightPeriod& period, const char* label, const LightSettings& settings) {
  return {{label, period.label},
          {"days", period.days},
          {"above", RadiationJson(period.above, settings)},
          {"below", RadiationJson(period.below, settings)},
          {"sunfleck_minutes", period.sunfleckMinutes},
          {"longest_minutes", period.longestMinutes}};
}

nlohmann::json Optional(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void AddFigure(nlohmann::json& object, const std::string& key, const CoverFigure& figure) {
  object[key] = Optional(figure.value);
  object[key + "_se"] = Optional(figure.se);
  object[key + "_low"] = Optional(figure.low);
  object[key + "_high"] = Optional(figure.high);
}

// The cells of the cover columns: empty without a value.
std::string Cell(const std::optional<double>& value) {
  return value ? FormatRoundTrip(*value) : std::string();
}

}  // namespace

nlohmann::json CoverJson(const CoverResult& cover) {
  nlohmann::json object = nlohmann::json::object();
  AddFigure(object, "fcover", cover.fcover);
  AddFigure(object, "fipar", cover.fipar);
  AddFigure(object, "fapar_white", cover.faparWhite);
  object["solar_zenith"] = Optional(cover.solarZenith);
  object["fcover_angle"] = cover.fcoverAngle;
  return object;
}

std::string CoverText(const CoverResult& cover, std::size_t width) {
  const auto fixed = [](double value) {
    return FormatNumber(value == 0 ? 0.0 : value, {NumberFormat::Style::Fixed, 4, '.'});
  };
  std::string text;
  const auto figure = [&](std::string caption, const CoverFigure& f) {
    if (!f.value) return;
    caption.resize(std::max(width, caption.size() + 1), ' ');
    text += caption + fixed(*f.value) +
            (f.low && f.high ? "  (" + fixed(*f.low) + " - " + fixed(*f.high) + ")" : std::string()) + "\n";
  };
  figure("fCover (0-" + FormatGeneral(cover.fcoverAngle) + " degrees)", cover.fcover);
  if (cover.solarZenith)
    figure("FIPAR black-sky (sun at " +
               FormatNumber(*cover.solarZenith == 0 ? 0.0 : *cover.solarZenith,
                            {NumberFormat::Style::Fixed, 2, '.'}) +
               " degrees)",
           cover.fipar);
  figure("FAPAR white-sky", cover.faparWhite);
  return text;
}

nlohmann::json LightJson(const LightResult& result, const LightSettings& settings) {
  nlohmann::json daily = nlohmann::json::array(), monthly = nlohmann::json::array();
  for (const LightPeriod& day : result.daily) daily.push_back(PeriodJson(day, "date", settings));
  for (const LightPeriod& month : result.monthly) monthly.push_back(PeriodJson(month, "month", settings));
  nlohmann::json object = {
      {"openness", result.openness},
      {"openness_field", result.opennessField},
      {"field_angle", result.fieldAngle},
      {"isf_uoc", result.isfUoc},
      {"isf_soc", result.isfSoc},
      {"dsf", result.dsf},
      {"gsf", result.gsf},
      {"gli", result.gli},
      {"beam_fraction", result.beamFraction},
      {"above", RadiationJson(result.above, settings)},
      {"below", RadiationJson(result.below, settings)},
      {"sunflecks",
       {{"minutes_per_day", result.sunfleckMinutesPerDay},
        {"longest_minutes", result.longestSunfleckMinutes}}},
      {"days", result.days},
      {"daily", daily},
      {"monthly", monthly},
      {"latitude", settings.site.latitude},
      {"longitude", settings.site.longitude},
      {"elevation", settings.site.elevation},
      {"utc_offset", settings.utcOffset ? *settings.utcOffset : settings.site.longitude / 15.0},
      {"from_date", sun::FormatIsoDate(*settings.fromDate)},
      {"to_date", sun::FormatIsoDate(*settings.toDate)},
      {"sky", settings.sky == SkyModel::Uniform ? "uoc" : "soc"},
      {"tau", settings.tau},
      {"step_minutes", settings.stepMinutes},
      {"north", settings.north},
      {"clearness", settings.clearness},
      {"par_fraction", settings.parFraction},
      {"par_conversion", settings.parConversion}};
  object.update(CoverJson(result.cover));
  return object;
}

const std::vector<std::string>& LightCsvColumns() {
  static const std::vector<std::string> columns = {"openness",
                                                   "isf_uoc",
                                                   "isf_soc",
                                                   "dsf",
                                                   "gsf",
                                                   "gli",
                                                   "above_direct",
                                                   "above_diffuse",
                                                   "above_total",
                                                   "above_par_mol",
                                                   "below_direct",
                                                   "below_diffuse",
                                                   "below_total",
                                                   "below_par_mol",
                                                   "sunfleck_minutes_per_day",
                                                   "longest_sunfleck_minutes",
                                                   "fcover",
                                                   "fcover_low",
                                                   "fcover_high",
                                                   "fipar",
                                                   "fipar_low",
                                                   "fipar_high",
                                                   "solar_zenith",
                                                   "fapar_white",
                                                   "fapar_white_low",
                                                   "fapar_white_high"};
  return columns;
}

std::vector<std::string> LightCsvCells(const LightResult& r, const LightSettings& settings) {
  std::vector<std::string> cells;
  for (double value :
       {r.openness, r.isfUoc, r.isfSoc, r.dsf, r.gsf, r.gli, r.above.direct, r.above.diffuse, r.above.total,
        ParMol(r.above.total, settings), r.below.direct, r.below.diffuse, r.below.total,
        ParMol(r.below.total, settings), r.sunfleckMinutesPerDay, r.longestSunfleckMinutes})
    cells.push_back(FormatRoundTrip(value));
  const CoverResult& c = r.cover;
  for (const std::optional<double>& value :
       {c.fcover.value, c.fcover.low, c.fcover.high, c.fipar.value, c.fipar.low, c.fipar.high, c.solarZenith,
        c.faparWhite.value, c.faparWhite.low, c.faparWhite.high})
    cells.push_back(Cell(value));
  return cells;
}

}  // namespace duroridu::light
