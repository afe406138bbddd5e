// The canopy analysis in duroridu-cli: its options, the readable report of
// --report and the extra CSV columns. The JSON form is ReportJson's.
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportFields.h"

namespace duroridu::cli {

// The analysis options as given on the command line, as text: the core
// reads and checks them (analysis/AnalysisOptionCheck.h). One slot per
// AnalysisOption; a slot without an option is not offered.
struct AnalysisSettings {
  bool report = false;
  std::array<CLI::Option*, 7> options{};
  std::array<std::string, 7> texts;
};

// Adds --report and the options of AnalysisOptionTable() to `app`; the
// photo mode leaves out --max-angle, which is the lens's there.
void AddAnalysisOptions(CLI::App& app, AnalysisSettings& settings, bool photos = false);

// The number of CSV columns --report appends.
std::size_t ReportCsvColumnCount();

// The analysis options, or no value with `error` set to the reason.
std::optional<AnalysisOptions> MakeAnalysisOptions(const AnalysisSettings& settings, std::string& error);

// The report of --report after the name and the two result lines.
void PrintReport(std::FILE* out, const CanopyReport& report);
// The same report as text.
std::string ReportText(const CanopyReport& report);

// The CSV columns of `place` (ReportFields.h), in order: a report's that
// --report appends, or a photo's after the first six; and their cells for
// `subject` (every cell empty without a result, every photo cell empty
// without an analysed photo).
std::string ReportCsvHeader(ReportPlace place = ReportPlace::Report);
std::string ReportCsvCells(const ReportSubject& subject, ReportPlace place);
// The cells of --report for a file's report (or none).
std::string ReportCsvCells(const CanopyReport* report);
// The columns that end a photo's CSV row (ReportTrailingColumns: the cover
// figures), after those of --report; and their cells for `subject`, every
// cell empty without an analysed photo.
std::string ReportCsvTrailingHeader();
std::string ReportCsvTrailingCells(const ReportSubject& subject);
// A plot's first columns (ReportPlotColumns: with `memberRows` those of a
// CSV with a row per member too), and their cells for the plot's subject
// or a member's (pipeline/PlotReport.h).
std::string ReportCsvPlotHeader(bool memberRows);
std::string ReportCsvPlotCells(const ReportSubject& subject, bool memberRows);

}  // namespace duroridu::cli
