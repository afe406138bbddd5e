#include "light/LightReport.h"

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

}  // namespace

nlohmann::json LightJson(const LightResult& result, const LightSettings& settings) {
  nlohmann::json daily = nlohmann::json::array(), monthly = nlohmann::json::array();
  for (const LightPeriod& day : result.daily) daily.push_back(PeriodJson(day, "date", settings));
  for (const LightPeriod& month : result.monthly) monthly.push_back(PeriodJson(month, "month", settings));
  return {{"openness", result.openness},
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
                                                   "longest_sunfleck_minutes"};
  return columns;
}

std::vector<std::string> LightCsvCells(const LightResult& r, const LightSettings& settings) {
  std::vector<std::string> cells;
  for (double value :
       {r.openness, r.isfUoc, r.isfSoc, r.dsf, r.gsf, r.gli, r.above.direct, r.above.diffuse, r.above.total,
        ParMol(r.above.total, settings), r.below.direct, r.below.diffuse, r.below.total,
        ParMol(r.below.total, settings), r.sunfleckMinutesPerDay, r.longestSunfleckMinutes})
    cells.push_back(FormatRoundTrip(value));
  return cells;
}

}  // namespace duroridu::light
