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

}  // namespace

const std::array<ReportColumn, 12> kReportColumns = {{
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
}};

}  // namespace duroridu
