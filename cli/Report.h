// The canopy analysis in duroridu-cli: its options, the readable report of
// --report and the extra CSV columns. The JSON form is ReportJson's.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "analysis/CanopyAnalysis.h"

namespace duroridu::cli {

// The analysis options as given on the command line, as text: the core
// reads and checks them (analysis/AnalysisOptionCheck.h).
struct AnalysisSettings {
  bool report = false;
  CLI::Option* minAngleOption = nullptr;
  CLI::Option* maxAngleOption = nullptr;
  CLI::Option* dropRingsOption = nullptr;
  CLI::Option* weightsOption = nullptr;
  CLI::Option* drawsOption = nullptr;
  CLI::Option* randomStateOption = nullptr;
  CLI::Option* sdKindOption = nullptr;
  std::string minAngle;
  std::string maxAngle;
  std::string dropRings;
  std::string weights;
  std::string draws;
  std::string randomState;
  std::string sdKind;
};

// Adds --report, --min-angle, --max-angle, --drop-rings, --weights, --draws
// --random-state and --sd-kind to `app`.
void AddAnalysisOptions(CLI::App& app, AnalysisSettings& settings);

// The first of the analysis options given as "--name=" with nothing after
// the sign, before any "--" (CLI11 would take the next argument as its
// value: "--min-angle= 50 FILE" would run as --min-angle=50), or an empty
// text when there is none.
std::string AnalysisOptionWithoutValue(int argc, const char* const* argv);

// The analysis options, or no value with `error` set to the reason.
std::optional<AnalysisOptions> MakeAnalysisOptions(const AnalysisSettings& settings, std::string& error);

// The report of --report after the name and the two result lines.
void PrintReport(std::FILE* out, const CanopyReport& report);
// The same report as text.
std::string ReportText(const CanopyReport& report);

// The CSV columns that --report appends, and their cells for a file (every
// cell empty without a report or with an error).
std::string ReportCsvHeader();
std::string ReportCsvCells(const CanopyReport* report);

}  // namespace duroridu::cli
