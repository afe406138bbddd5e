#include "analysis/ReportJson.h"

#include <cmath>

#include "analysis/ReportFields.h"

namespace duroridu {

namespace {

using nlohmann::json;

// A number, or null for a value that JSON cannot hold.
json Number(double value) {
  return std::isfinite(value) ? json(value) : json(nullptr);
}

json Maybe(const std::optional<double>& value) {
  return value ? Number(*value) : json(nullptr);
}

// A double figure under `key` when present (its reason goes to `reasons`).
void Put(json& object, const char* key, const Figure<double>& figure) {
  if (figure.Value) object[key] = Number(*figure.Value);
}

json Pair(const std::array<double, 2>& bounds) {
  json pair = json::array();
  pair.emplace_back(Number(bounds[0]));
  pair.emplace_back(Number(bounds[1]));
  return pair;
}

json Warnings(const std::vector<ReaderWarning>& warnings) {
  json list = json::array();
  for (const ReaderWarning& warning : warnings) {
    json& item = list.emplace_back(json::object());
    item["line"] = warning.Line;
    item["text"] = warning.Text;
  }
  return list;
}

// Whether `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF): what the dump writes without replacing a byte.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = 1;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// Every key with its null value.
json Skeleton(const std::string& file, int records, const std::vector<ReaderWarning>& warnings) {
  json object = json::object();
  for (const ReportField* field : kReportFields) object[field->Key] = nullptr;
  object[fields::kFile.Key] = file;
  if (!IsUtf8(file)) object[fields::kFileBytes.Key] = Hex(file);
  object[fields::kRecords.Key] = records;
  object[fields::kWarnings.Key] = Warnings(warnings);
  object[fields::kReasons.Key] = json::object();
  return object;
}

template <typename T>
void NoteReason(json& reasons, const char* key, const Figure<T>& figure) {
  if (!figure.Value && !figure.Why.empty()) reasons[key] = figure.Why;
}

}  // namespace

json ReportJson(const std::string& file, const CanopyReport& report,
                const std::vector<ReaderWarning>& warnings) {
  json object = Skeleton(file, report.RecordsRead, warnings);
  if (!report.Selection.empty()) object[fields::kSelection.Key] = report.Selection;
  if (report.Error || !report.Triple) {
    object[fields::kError.Key] = report.Error.value_or("no result");
    return object;
  }
  object[fields::kUsedRecords.Key] = report.UsedSlots;
  object[fields::kX.Key] = Number(report.Triple->X);
  object[fields::kLAI.Key] = Number(report.Triple->LAI);
  object[fields::kMLA.Key] = Number(report.Triple->MLA);
  object[fields::kXAtBound.Key] = report.XAtBound;
  object[fields::kXDetermined.Key] = XDeterminationName(report.Views.Determination);
  object[fields::kDistinctViews.Key] = report.Views.DistinctViews;
  object[fields::kCautions.Key] = report.Cautions;
  object[fields::kDof.Key] = report.DegreesOfFreedom;
  Put(object, fields::kLAIStar.Key, report.LAIStar);
  Put(object, fields::kRmseLogT.Key, report.RmseLogT);
  Put(object, fields::kSeLAI.Key, report.SeLAI);
  Put(object, fields::kSeX.Key, report.SeX);
  Put(object, fields::kMlaExact.Key, report.MlaExact);
  object[fields::kSdKind.Key] = SdKindName(report.ThirdColumn);
  if (!report.ThirdColumnNote.empty()) object[fields::kThirdColumnNote.Key] = report.ThirdColumnNote;
  if (report.MillerLAI.Value) object[fields::kMillerLAI.Key] = Number(*report.MillerLAI.Value);
  object[fields::kMillerWeights.Key] = RingWeightsName(report.Weights);
  if (report.Difn.Value) object[fields::kDifn.Key] = Number(*report.Difn.Value);
  if (report.LAI57.Value) {
    json& lai57 = object[fields::kLAI57.Key];
    lai57["lai"] = Number(report.LAI57.Value->LAI);
    lai57["method"] = HingeMethodName(report.LAI57.Value->Method);
    json& angles = lai57["angles"] = json::array();
    for (double angle : report.LAI57.Value->Angles) angles.push_back(Number(angle));
  }
  if (report.Omega.Value) {
    json& clumping = object[fields::kClumping.Key];
    clumping["omega"] = Number(report.Omega.Value->Omega);
    clumping["lai_effective"] = Number(report.Omega.Value->LAIEffective);
    clumping["lai_lx"] = Number(report.Omega.Value->LAILX);
  }
  if (report.Uncertainty.Value) {
    const Interval& interval = *report.Uncertainty.Value;
    json& bounds = object[fields::kInterval.Key];
    bounds["draws"] = interval.Draws;
    bounds["random_state"] = interval.RandomState;
    bounds["x"] = Pair(interval.X);
    bounds["lai"] = Pair(interval.LAI);
    bounds["mla"] = Pair(interval.MLA);
  }
  if (report.Weighted.Value) {
    const WeightedFit& fit = *report.Weighted.Value;
    json& weighted = object[fields::kWeighted.Key];
    weighted["x"] = Number(fit.X);
    weighted["lai"] = Number(fit.LAI);
    weighted["se_x"] = Maybe(fit.SeX);
    weighted["se_lai"] = Maybe(fit.SeLAI);
    weighted["chi_square"] = Number(fit.ChiSquare);
    weighted["dof"] = fit.DegreesOfFreedom;
    weighted["p_value"] = Maybe(fit.PValue);
    weighted["lack_of_fit"] = fit.LackOfFit;
    weighted["x_at_bound"] = fit.XAtBound;
  }
  json& reasons = object[fields::kReasons.Key];
  if (!report.XWhy.empty()) {
    reasons[fields::kX.Key] = report.XWhy;
    reasons[fields::kMLA.Key] = report.XWhy;
  }
  NoteReason(reasons, fields::kLAIStar.Key, report.LAIStar);
  NoteReason(reasons, fields::kRmseLogT.Key, report.RmseLogT);
  NoteReason(reasons, fields::kSeLAI.Key, report.SeLAI);
  NoteReason(reasons, fields::kSeX.Key, report.SeX);
  NoteReason(reasons, fields::kMlaExact.Key, report.MlaExact);
  NoteReason(reasons, fields::kWeighted.Key, report.Weighted);
  NoteReason(reasons, fields::kMillerLAI.Key, report.MillerLAI);
  NoteReason(reasons, fields::kDifn.Key, report.Difn);
  NoteReason(reasons, fields::kLAI57.Key, report.LAI57);
  NoteReason(reasons, fields::kClumping.Key, report.Omega);
  NoteReason(reasons, fields::kInterval.Key, report.Uncertainty);

  // Built in place by assignment: nested initialiser lists copy every
  // value once more, which costs as much as the rest of the report.
  json& rings = object[fields::kRings.Key] = json::array();
  rings.get_ref<json::array_t&>().reserve(report.Rings.size());
  for (const Ring& ring : report.Rings) {
    json& item = rings.emplace_back(json::object());
    item["angle"] = Number(ring.Angle);
    item["readings"] = ring.Readings;
    item["mean_t"] = Number(ring.MeanT);
    item["mean_log_t"] = Number(ring.MeanLogT);
    item["weight"] = Number(ring.Weight);
    item["omega"] = ring.Omega ? Number(*ring.Omega) : json(nullptr);
  }
  json& fit = object[fields::kFit.Key] = json::array();
  fit.get_ref<json::array_t&>().reserve(report.Fit.size());
  for (const RecordFit& record : report.Fit) {
    json& item = fit.emplace_back(json::object());
    item["record"] = record.Slot;
    item["angle"] = Number(record.Angle);
    item["t"] = Number(record.T);
    item["k"] = Number(record.K);
    item["t_fit"] = Number(record.TFit);
    item["residual"] = Number(record.Residual);
    item["contact"] = Number(record.Contact);
  }
  return object;
}

json FailedFileJson(const std::string& file, int records, const std::string& error,
                    const std::vector<ReaderWarning>& warnings) {
  json object = Skeleton(file, records, warnings);
  object[fields::kError.Key] = error;
  return object;
}

std::string JsonText(const json& document) {
  // Names and warnings are bytes from the file system and the file: a byte
  // sequence that is not UTF-8 becomes U+FFFD rather than failing the dump.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string JsonLine(const json& document) {
  return document.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace duroridu
