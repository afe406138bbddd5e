// The `light` object of the front ends' JSON (and of their CSV columns and
// Python dicts): the one place that names the light figures.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "light/LightRegime.h"

namespace duroridu::light {

// {"openness", "openness_field", "field_angle", "isf_uoc", "isf_soc", "dsf",
//  "gsf", "gli", "beam_fraction",
//  "above" and "below": {"direct", "diffuse", "total" (MJ m-2), "par_mol":
//  {"direct", "diffuse", "total"} (mol m-2)},
//  "sunflecks": {"minutes_per_day", "longest_minutes"},
//  "days", "daily" and "monthly": [{"date" or "month", "days", "above",
//  "below", "sunfleck_minutes", "longest_minutes"}],
//  cover and absorbed light (light/CanopyCover.h): "fcover", "fipar",
//  "fapar_white", each with "_se", "_low" and "_high" (null without a
//  value), "solar_zenith" (of FIPAR; null when none was asked),
//  "fcover_angle",
//  and the settings used: "latitude", "longitude", "elevation",
//  "utc_offset", "from_date", "to_date", "sky", "tau", "step_minutes",
//  "north", "clearness", "par_fraction", "par_conversion"}.
nlohmann::json LightJson(const LightResult& result, const LightSettings& settings);

// The cover figures' keys and values, in the order of the JSON object
// above ("fcover", "fcover_se", ..., "solar_zenith", "fcover_angle"); for
// any report that shows them.
nlohmann::json CoverJson(const CoverResult& cover);

// The readable lines of the cover figures with a value: "CAPTION  value
// (low - high)" (the interval where there is one), the caption padded to
// `width` columns; FIPAR only with a solar zenith.
std::string CoverText(const CoverResult& cover, std::size_t width);

// The CSV columns of a light result, in order, and their cells (numbers
// written to read back exactly).
const std::vector<std::string>& LightCsvColumns();
std::vector<std::string> LightCsvCells(const LightResult& result, const LightSettings& settings);

}  // namespace duroridu::light
