#include "analysis/ReportFields.h"

namespace duroridu {

namespace {

std::optional<double> Plain(const Figure<double>& figure) {
  return figure.Value;
}

template <std::size_t Part, int End>
std::optional<double> Bound(const CanopyReport& report) {
  if (!report.Uncertainty.Value) return std::nullopt;
  const Interval& interval = *report.Uncertainty.Value;
  const std::array<double, 2>* pairs[] = {&interval.X, &interval.LAI, &interval.MLA};
  return (*pairs[Part])[End];
}

template <double WeightedFit::*Member>
std::optional<double> Weighted(const CanopyReport& report) {
  if (!report.Weighted.Value) return std::nullopt;
  return (*report.Weighted.Value).*Member;
}

template <std::optional<double> WeightedFit::*Member>
std::optional<double> WeightedMaybe(const CanopyReport& report) {
  if (!report.Weighted.Value) return std::nullopt;
  return (*report.Weighted.Value).*Member;
}

}  // namespace

const std::array<ReportColumn, 22> kReportColumns = {{
    {fields::kRmseLogT.Key, &fields::kRmseLogT, [](const CanopyReport& r) { return Plain(r.RmseLogT); }},
    {fields::kSeLAI.Key, &fields::kSeLAI, [](const CanopyReport& r) { return Plain(r.SeLAI); }},
    {fields::kMillerLAI.Key, &fields::kMillerLAI, [](const CanopyReport& r) { return Plain(r.MillerLAI); }},
    {fields::kDifn.Key, &fields::kDifn, [](const CanopyReport& r) { return Plain(r.Difn); }},
    {fields::kLAI57.Key, &fields::kLAI57,
     [](const CanopyReport& r) {
       return r.LAI57.Value ? std::optional<double>(r.LAI57.Value->LAI) : std::nullopt;
     }},
    {fields::kClumping.Key, &fields::kClumping,
     [](const CanopyReport& r) {
       return r.Omega.Value ? std::optional<double>(r.Omega.Value->Omega) : std::nullopt;
     }},
    {"x_lo", &fields::kInterval, Bound<0, 0>},
    {"x_hi", &fields::kInterval, Bound<0, 1>},
    {"lai_lo", &fields::kInterval, Bound<1, 0>},
    {"lai_hi", &fields::kInterval, Bound<1, 1>},
    {"mla_lo", &fields::kInterval, Bound<2, 0>},
    {"mla_hi", &fields::kInterval, Bound<2, 1>},
    {fields::kDistinctViews.Key, &fields::kDistinctViews,
     [](const CanopyReport& r) { return std::optional<double>(r.Views.DistinctViews); }},
    {fields::kLAIStar.Key, &fields::kLAIStar, [](const CanopyReport& r) { return Plain(r.LAIStar); }},
    {fields::kSeX.Key, &fields::kSeX, [](const CanopyReport& r) { return Plain(r.SeX); }},
    {fields::kDof.Key, &fields::kDof,
     [](const CanopyReport& r) { return std::optional<double>(r.DegreesOfFreedom); }},
    {fields::kMlaExact.Key, &fields::kMlaExact, [](const CanopyReport& r) { return Plain(r.MlaExact); }},
    {"weighted_x", &fields::kWeighted, Weighted<&WeightedFit::X>},
    {"weighted_lai", &fields::kWeighted, Weighted<&WeightedFit::LAI>},
    {"weighted_se_x", &fields::kWeighted, WeightedMaybe<&WeightedFit::SeX>},
    {"weighted_se_lai", &fields::kWeighted, WeightedMaybe<&WeightedFit::SeLAI>},
    {"weighted_p", &fields::kWeighted, WeightedMaybe<&WeightedFit::PValue>},
}};

}  // namespace duroridu
