#include "cli/Report.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/ReportFields.h"
#include "cli/Output.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

std::string Value(double value, int digits = 6) {
  return FormatNumber(value, {NumberFormat::Style::General, digits, '.'});
}

std::string Fixed(double value, int decimals) {
  return FormatNumber(value, {NumberFormat::Style::Fixed, decimals, '.'});
}

// "name: value" or "name: - (why)".
template <typename T, typename Show>
void Line(std::FILE* out, const char* name, const Figure<T>& figure, Show show) {
  if (figure.Value) {
    std::fprintf(out, "%-28s %s\n", name, show(*figure.Value).c_str());
  } else {
    std::fprintf(out, "%-28s - (%s)\n", name, figure.Why.c_str());
  }
}

}  // namespace

void AddAnalysisOptions(CLI::App& app, AnalysisSettings& settings, bool photos) {
  app.add_flag("--report", settings.report,
               "Add the canopy analysis: fit diagnostics, rings,\n"
               "Miller's LAI, LAI at 57.5 degrees, clumping, DIFN\n"
               "and a Monte Carlo interval (text and csv)");
  static_assert(std::tuple_size<decltype(settings.options)>::value == 7);
  for (const AnalysisOptionEntry& entry : AnalysisOptionTable()) {
    if (photos && entry.Of == AnalysisOption::MaxAngle) continue;
    const auto slot = static_cast<std::size_t>(entry.Of);
    settings.options[slot] = app.add_option(std::string("--") + entry.Name, settings.texts[slot], entry.Help)
                                 ->type_name(entry.ValueName);
  }
}

std::size_t ReportCsvColumnCount() {
  return kReportColumns.size() + 1;
}

std::optional<AnalysisOptions> MakeAnalysisOptions(const AnalysisSettings& settings, std::string& error) {
  const auto given = [&settings](AnalysisOption which) {
    const auto slot = static_cast<std::size_t>(which);
    const CLI::Option* option = settings.options[slot];
    return option != nullptr && option->count() > 0 ? std::optional<std::string>(settings.texts[slot])
                                                    : std::nullopt;
  };
  AnalysisOptionTexts texts;
  texts.MinAngle = given(AnalysisOption::MinAngle);
  texts.MaxAngle = given(AnalysisOption::MaxAngle);
  texts.DropRings = given(AnalysisOption::DropRings);
  texts.Weights = given(AnalysisOption::Weights);
  texts.Draws = given(AnalysisOption::Draws);
  texts.RandomState = given(AnalysisOption::RandomState);
  texts.SdKind = given(AnalysisOption::SdKind);
  return ParseAnalysisOptions(texts, OptionSpelling::CommandLine, error);
}

void PrintReport(std::FILE* out, const CanopyReport& report) {
  if (!report.Triple) return;
  std::fprintf(out, "Records used: %zu of %d (%s)\n", report.UsedSlots.size(), report.RecordsRead,
               report.Selection.c_str());
  if (report.XAtBound) {
    std::fprintf(out,
                 "Warning: X = %s is at the edge of the search interval 0.1 to 10: the data ask for "
                 "an X beyond it, so X, LAI and MLA are limits, not estimates.\n",
                 Value(report.Triple->X).c_str());
  }
  if (!report.XDetermined()) {
    std::fprintf(out, "%s: %s; %s: %s\n", fields::kX.Label, report.XWhy.c_str(), fields::kMLA.Label,
                 report.XWhy.c_str());
  }
  for (const std::string& caution : report.Cautions) std::fprintf(out, "Caution: %s.\n", caution.c_str());

  std::fprintf(out, "\nRings (weights: %s)\n", RingWeightsName(report.Weights));
  std::fprintf(out, "  %4s  %8s  %8s  %10s  %10s  %7s  %7s\n", "ring", "angle", "readings", "mean T",
               "mean ln T", "weight", "omega");
  int number = 0;
  for (const Ring& ring : report.Rings) {
    std::fprintf(out, "  %4d  %8s  %8d  %10s  %10s  %7s  %7s\n", ++number, Value(ring.Angle).c_str(),
                 ring.Readings, Value(ring.MeanT, 5).c_str(), Value(ring.MeanLogT, 5).c_str(),
                 Fixed(ring.Weight, 4).c_str(), ring.Omega ? Fixed(*ring.Omega, 4).c_str() : "-");
  }

  std::fprintf(out, "\nFit at X = %s, LAI = %s\n", Value(report.Triple->X).c_str(),
               Value(report.Triple->LAI).c_str());
  std::fprintf(out, "  %6s  %8s  %10s  %10s  %10s  %10s  %10s\n", "record", "angle", "T", "K", "T fit",
               "residual", "contact");
  for (const RecordFit& fit : report.Fit) {
    std::fprintf(out, "  %6d  %8s  %10s  %10s  %10s  %10s  %10s\n", fit.Slot, Value(fit.Angle).c_str(),
                 Value(fit.T, 5).c_str(), Value(fit.K, 5).c_str(), Value(fit.TFit, 5).c_str(),
                 Value(fit.Residual, 4).c_str(), Value(fit.Contact, 5).c_str());
  }

  std::fprintf(out, "\n");
  const auto number4 = [](double value) { return Value(value, 4); };
  const auto label = [](const ReportField& field) { return std::string(field.Label) + ":"; };
  Line(out, label(fields::kLAIStar).c_str(), report.LAIStar, number4);
  Line(out, label(fields::kRmseLogT).c_str(), report.RmseLogT, number4);
  Line(out, label(fields::kSeLAI).c_str(), report.SeLAI, number4);
  Line(out, label(fields::kSeX).c_str(), report.SeX, number4);
  std::fprintf(out, "%-28s %d\n", label(fields::kDof).c_str(), report.DegreesOfFreedom);
  Line(out, label(fields::kMlaExact).c_str(), report.MlaExact, number4);
  const std::string miller =
      std::string(fields::kMillerLAI.Label) + " (" + RingWeightsName(report.Weights) + "):";
  Line(out, miller.c_str(), report.MillerLAI, number4);
  Line(out, label(fields::kLAI57).c_str(), report.LAI57, [](const HingeLAI& l) {
    if (l.Method == HingeMethod::Ring)
      return Value(l.LAI, 4) + " (ring at " + Value(l.Angles[0]) + " degrees)";
    return Value(l.LAI, 4) + " (interpolated between " + Value(l.Angles[0]) + " and " + Value(l.Angles[1]) +
           " degrees)";
  });
  Line(out, label(fields::kClumping).c_str(), report.Omega, [](const Clumping& c) {
    return Value(c.Omega, 4) + " (LAI effective " + Value(c.LAIEffective, 4) + ", LAI LX " +
           Value(c.LAILX, 4) + ")";
  });
  Line(out, label(fields::kDifn).c_str(), report.Difn, number4);
  Line(out, label(fields::kInterval).c_str(), report.Uncertainty, [](const Interval& i) {
    return "X " + Value(i.X[0], 4) + " to " + Value(i.X[1], 4) + ", LAI " + Value(i.LAI[0], 4) + " to " +
           Value(i.LAI[1], 4) + ", MLA " + Value(i.MLA[0], 4) + " to " + Value(i.MLA[1], 4) + " (" +
           std::to_string(i.Draws) + " draws, random state " + std::to_string(i.RandomState) +
           "; measurement noise only, not lack of fit)";
  });
  std::fprintf(out, "%-28s %s\n", label(fields::kSdKind).c_str(), SdKindName(report.ThirdColumn));
  if (!report.ThirdColumnNote.empty()) std::fprintf(out, "  (%s)\n", report.ThirdColumnNote.c_str());
  Line(out, label(fields::kWeighted).c_str(), report.Weighted, [](const WeightedFit& w) {
    const auto maybe = [](const std::optional<double>& v) { return v ? Value(*v, 4) : std::string("-"); };
    return "X " + Value(w.X, 4) + " (SE " + maybe(w.SeX) + "), LAI " + Value(w.LAI, 4) + " (SE " +
           maybe(w.SeLAI) + "), chi-square " + Value(w.ChiSquare, 4) + " on " +
           std::to_string(w.DegreesOfFreedom) + " df, p " + maybe(w.PValue);
  });
}

std::string ReportText(const CanopyReport& report) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  if (memory == nullptr) throw std::bad_alloc();
  PrintReport(memory, report);
  const bool written = std::fclose(memory) == 0;
  std::string text = written && data != nullptr ? std::string(data, size) : std::string();
  std::free(data);
  if (!written) throw std::bad_alloc();
  return text;
}

std::string ReportCsvHeader() {
  std::string header = fields::kXAtBound.Key;
  for (const ReportColumn& column : kReportColumns) header += std::string(",") + column.Column;
  return header;
}

std::string ReportCsvCells(const CanopyReport* report) {
  if (report == nullptr || !report->Triple) return std::string(kReportColumns.size(), ',');
  std::string row = report->XAtBound ? "true" : "false";
  for (const ReportColumn& column : kReportColumns) {
    row += ',';
    if (const std::optional<double> value = column.Value(*report)) row += FormatRoundTrip(*value);
  }
  return row;
}

}  // namespace duroridu::cli
