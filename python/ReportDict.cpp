// Reports as Python dicts, with the keys and value types of duroridu-cli's
// JSON objects.
#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportFields.h"
#include "python/Module.h"
#include "python/PythonValues.h"

namespace duroridu::python {

namespace {

// The dict of an outcome: the keys in the same order and the values of the
// same types as the JSON objects of ReportJson(...) or FailedFileJson(...)
// gives, built without the JSON tree in between, which costs more than the
// analysis. The module's tests hold analyse_files to duroridu-cli's JSON,
// keys and their order included.
class ReportDictBuilder {
 public:
  py::dict operator()(const PipelineOutcome& outcome, const py::object& file) const {
    const CanopyReport* report = outcome.Report ? &*outcome.Report : nullptr;
    const bool result = report != nullptr && !report->Error && report->Triple;
    py::dict dict;
    // The keys in sorted order, as the JSON object keeps them.
    Set(dict, fields::kCautions.Key, result ? Texts(report->Cautions) : py::none());
    Set(dict, fields::kClumping.Key,
        result && report->Omega.Value ? Clumping(*report->Omega.Value) : py::none());
    Set(dict, fields::kDifn.Key, result ? Maybe(report->Difn) : py::none());
    Set(dict, fields::kDistinctViews.Key,
        result ? py::object(py::int_(report->Views.DistinctViews)) : py::none());
    Set(dict, fields::kDof.Key, result ? py::object(py::int_(report->DegreesOfFreedom)) : py::none());
    if (result) {
      Set(dict, fields::kError.Key, py::none());
    } else if (report != nullptr) {
      Set(dict, fields::kError.Key, Text(report->Error.value_or("no result")));
    } else {
      Set(dict, fields::kError.Key, Text(outcome.Message));
    }
    Set(dict, fields::kFile.Key, file);
    Set(dict, fields::kFit.Key, result ? Fit(*report) : py::none());
    Set(dict, fields::kInterval.Key,
        result && report->Uncertainty.Value ? Bounds(*report->Uncertainty.Value) : py::none());
    Set(dict, fields::kLAI.Key, result ? Number(report->Triple->LAI) : py::none());
    Set(dict, fields::kLAI57.Key, result && report->LAI57.Value ? Lai57(*report->LAI57.Value) : py::none());
    Set(dict, fields::kLAIStar.Key, result ? Maybe(report->LAIStar) : py::none());
    Set(dict, fields::kMillerLAI.Key, result ? Maybe(report->MillerLAI) : py::none());
    Set(dict, fields::kMillerWeights.Key,
        result ? py::object(Text(RingWeightsName(report->Weights))) : py::none());
    Set(dict, fields::kMLA.Key, result ? Number(report->Triple->MLA) : py::none());
    Set(dict, fields::kMlaExact.Key, result ? Maybe(report->MlaExact) : py::none());
    Set(dict, fields::kReasons.Key, result ? Reasons(*report) : py::object(py::dict()));
    Set(dict, fields::kRecords.Key, py::int_(report != nullptr ? report->RecordsRead : outcome.Records));
    Set(dict, fields::kRings.Key, result ? Rings(*report) : py::none());
    Set(dict, fields::kRmseLogT.Key, result ? Maybe(report->RmseLogT) : py::none());
    Set(dict, fields::kSdKind.Key, result ? py::object(Text(SdKindName(report->ThirdColumn))) : py::none());
    Set(dict, fields::kSeLAI.Key, result ? Maybe(report->SeLAI) : py::none());
    Set(dict, fields::kSeX.Key, result ? Maybe(report->SeX) : py::none());
    Set(dict, fields::kSelection.Key,
        report != nullptr && !report->Selection.empty() ? py::object(Text(report->Selection)) : py::none());
    Set(dict, fields::kThirdColumnNote.Key,
        result && !report->ThirdColumnNote.empty() ? py::object(Text(report->ThirdColumnNote)) : py::none());
    Set(dict, fields::kUsedRecords.Key, result ? Integers(report->UsedSlots) : py::none());
    Set(dict, fields::kWarnings.Key, Warnings(outcome.Warnings));
    Set(dict, fields::kWeighted.Key,
        result && report->Weighted.Value ? Weighted(*report->Weighted.Value) : py::none());
    Set(dict, fields::kX.Key, result ? Number(report->Triple->X) : py::none());
    Set(dict, fields::kXAtBound.Key, result ? py::object(py::bool_(report->XAtBound)) : py::none());
    Set(dict, fields::kXDetermined.Key,
        result ? py::object(Text(XDeterminationName(report->Views.Determination))) : py::none());
    return dict;
  }

 private:
  static void Set(py::dict& dict, const char* key, const py::object& value) {
    if (PyDict_SetItem(dict.ptr(), LiteralKey(key), value.ptr()) != 0) throw py::error_already_set();
  }

  // A number, or None for a value that JSON cannot hold.
  static py::object Number(double value) {
    return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
  }

  template <typename T>
  static py::object Maybe(const Figure<T>& figure) {
    return figure.Value ? Number(*figure.Value) : py::none();
  }

  static py::object Pair(const std::array<double, 2>& bounds) {
    py::list pair(2);
    pair[0] = Number(bounds[0]);
    pair[1] = Number(bounds[1]);
    return std::move(pair);
  }

  static py::object Integers(const std::vector<int>& values) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::int_(values[i]);
    return std::move(list);
  }

  static py::object Clumping(const duroridu::Clumping& clumping) {
    py::dict dict;
    Set(dict, "lai_effective", Number(clumping.LAIEffective));
    Set(dict, "lai_lx", Number(clumping.LAILX));
    Set(dict, "omega", Number(clumping.Omega));
    return std::move(dict);
  }

  static py::object Lai57(const HingeLAI& lai57) {
    py::dict dict;
    py::list angles(lai57.Angles.size());
    for (std::size_t i = 0; i < lai57.Angles.size(); ++i) angles[i] = Number(lai57.Angles[i]);
    Set(dict, "angles", angles);
    Set(dict, fields::kLAI.Key, Number(lai57.LAI));
    Set(dict, "method", Text(HingeMethodName(lai57.Method)));
    return std::move(dict);
  }

  static py::object Optional(const std::optional<double>& value) {
    return value ? Number(*value) : py::none();
  }

  static py::object Weighted(const WeightedFit& fit) {
    py::dict dict;
    Set(dict, "chi_square", Number(fit.ChiSquare));
    Set(dict, "dof", py::int_(fit.DegreesOfFreedom));
    Set(dict, "lack_of_fit", py::bool_(fit.LackOfFit));
    Set(dict, fields::kLAI.Key, Number(fit.LAI));
    Set(dict, "p_value", Optional(fit.PValue));
    Set(dict, "se_lai", Optional(fit.SeLAI));
    Set(dict, "se_x", Optional(fit.SeX));
    Set(dict, fields::kX.Key, Number(fit.X));
    Set(dict, "x_at_bound", py::bool_(fit.XAtBound));
    return std::move(dict);
  }

  static py::object Texts(const std::vector<std::string>& texts) {
    py::list list(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) list[i] = Text(texts[i]);
    return std::move(list);
  }

  static py::object Bounds(const Interval& interval) {
    py::dict dict;
    Set(dict, "draws", py::int_(interval.Draws));
    Set(dict, fields::kLAI.Key, Pair(interval.LAI));
    Set(dict, fields::kMLA.Key, Pair(interval.MLA));
    Set(dict, "random_state", py::int_(interval.RandomState));
    Set(dict, fields::kX.Key, Pair(interval.X));
    return std::move(dict);
  }

  template <typename T>
  static void Reason(py::dict& reasons, const char* key, const Figure<T>& figure) {
    if (!figure.Value && !figure.Why.empty()) Set(reasons, key, Text(figure.Why));
  }

  static py::object Reasons(const CanopyReport& report) {
    py::dict reasons;
    Reason(reasons, fields::kClumping.Key, report.Omega);
    Reason(reasons, fields::kDifn.Key, report.Difn);
    Reason(reasons, fields::kInterval.Key, report.Uncertainty);
    Reason(reasons, fields::kLAI57.Key, report.LAI57);
    Reason(reasons, fields::kLAIStar.Key, report.LAIStar);
    Reason(reasons, fields::kMillerLAI.Key, report.MillerLAI);
    if (!report.XWhy.empty()) Set(reasons, fields::kMLA.Key, Text(report.XWhy));
    Reason(reasons, fields::kMlaExact.Key, report.MlaExact);
    Reason(reasons, fields::kRmseLogT.Key, report.RmseLogT);
    Reason(reasons, fields::kSeLAI.Key, report.SeLAI);
    Reason(reasons, fields::kSeX.Key, report.SeX);
    Reason(reasons, fields::kWeighted.Key, report.Weighted);
    if (!report.XWhy.empty()) Set(reasons, fields::kX.Key, Text(report.XWhy));
    return std::move(reasons);
  }

  static py::object Rings(const CanopyReport& report) {
    py::list rings(report.Rings.size());
    for (std::size_t i = 0; i < report.Rings.size(); ++i) {
      const Ring& ring = report.Rings[i];
      py::dict item;
      Set(item, "angle", Number(ring.Angle));
      Set(item, "mean_log_t", Number(ring.MeanLogT));
      Set(item, "mean_t", Number(ring.MeanT));
      Set(item, "omega", ring.Omega ? Number(*ring.Omega) : py::none());
      Set(item, "readings", py::int_(ring.Readings));
      Set(item, "weight", Number(ring.Weight));
      rings[i] = item;
    }
    return std::move(rings);
  }

  static py::object Fit(const CanopyReport& report) {
    py::list fit(report.Fit.size());
    for (std::size_t i = 0; i < report.Fit.size(); ++i) {
      const RecordFit& record = report.Fit[i];
      py::dict item;
      Set(item, "angle", Number(record.Angle));
      Set(item, "contact", Number(record.Contact));
      Set(item, "k", Number(record.K));
      Set(item, "record", py::int_(record.Slot));
      Set(item, "residual", Number(record.Residual));
      Set(item, "t", Number(record.T));
      Set(item, "t_fit", Number(record.TFit));
      fit[i] = item;
    }
    return std::move(fit);
  }

  static py::object Warnings(const std::vector<ReaderWarning>& warnings) {
    py::list list(warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      py::dict item;
      Set(item, "line", py::int_(warnings[i].Line));
      Set(item, "text", Text(warnings[i].Text));
      list[i] = item;
    }
    return std::move(list);
  }
};

}  // namespace

py::dict ReportDict(const PipelineOutcome& outcome, const py::object& file) {
  return ReportDictBuilder()(outcome, file);
}

}  // namespace duroridu::python
