/*
 * Offers the analysis options on the command line and turns a finished CanopyReport into readable
 * text or CSV cells. AddAnalysisOptions binds one text slot per option; once the app has parsed,
 * MakeAnalysisOptions hands the slots that were given to the core's parser. PrintReport writes to
 * any stream, and ReportText runs it on a memory stream to get a string. CSV headers and cells
 * come from the same column lists, so a header fits its rows only when both are asked for with the
 * same place or memberRows.
 */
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

}  // namespace

void AddAnalysisOptions(CLI::App& app, AnalysisSettings& settings, bool photos) {
  app.add_flag("--report", settings.report,
               "Add the canopy analysis: fit diagnostics, rings,\n"
               "Miller's LAI, LAI at 57.5 degrees, clumping, DIFN\n"
               "and a Monte Carlo interval (text and csv)");
  // Slots are indexed by the enum's value without a range check, so a further option needs both
  // arrays enlarged, this number changed and a line added in MakeAnalysisOptions.
  static_assert(std::tuple_size<decltype(settings.options)>::value == 7);
  for (const AnalysisOptionEntry& entry : AnalysisOptionTable()) {
    // The skipped slot keeps its null pointer, which MakeAnalysisOptions reads as not given.
    if (photos && entry.Of == AnalysisOption::MaxAngle) continue;
    const auto slot = static_cast<std::size_t>(entry.Of);
    // CLI11 keeps a reference to the text slot and fills it while parsing, so `settings` must stay
    // in place until the parse is over.
    settings.options[slot] = app.add_option(std::string("--") + entry.Name, settings.texts[slot], entry.Help)
                                 ->type_name(entry.ValueName);
  }
}

std::size_t ReportCsvColumnCount() {
  return ReportColumnsOf(ReportPlace::Report).size();
}

std::optional<AnalysisOptions> MakeAnalysisOptions(const AnalysisSettings& settings, std::string& error) {
  const auto given = [&settings](AnalysisOption which) {
    const auto slot = static_cast<std::size_t>(which);
    const CLI::Option* option = settings.options[slot];
    // The count, not the text, decides: an option given with an empty value still reaches the
    // parser, while one left out becomes nullopt.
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
  // The lines below dereference the triple, so this test has to come first.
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
  // Rings carry no number of their own here; they are counted from 1 in the order of the vector.
  int number = 0;
  for (const Ring& ring : report.Rings) {
    // The temporary strings behind c_str() live until the whole call ends, so the pointers stay
    // valid while fprintf reads them. A ring without an omega shows "-".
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
  // The text is written as it is; as a printf format, a percent sign in it would be taken for a
  // conversion.
  std::fputs(ReportFigureLines(report).c_str(), out);
}

std::string ReportText(const CanopyReport& report) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&data, &size);
  if (memory == nullptr) throw std::bad_alloc();
  PrintReport(memory, report);
  // The stream sets `data` and `size` only on a flush or close, so the close must come before they
  // are read.
  const bool written = std::fclose(memory) == 0;
  std::string text = written && data != nullptr ? std::string(data, size) : std::string();
  // The memory stream's buffer belongs to the caller; it is freed before the throw below, so a
  // failed close doesn't leak it.
  std::free(data);
  if (!written) throw std::bad_alloc();
  return text;
}

namespace {

std::string CsvHeaderOf(const std::vector<ReportColumn>& columns) {
  std::string header;
  // Names are joined without quoting, so a column name must not hold a comma or a quote.
  for (const ReportColumn& column : columns) header += std::string(",") + column.Column;
  // Drops the leading comma: columns a and b give ",a,b", then "a,b". With no columns the start is
  // 0, since substr(1) on an empty string would throw.
  return header.substr(header.empty() ? 0 : 1);
}

// The cells of `columns` for `subject`; every one empty when `empty`.
std::string CsvCellsOf(const std::vector<ReportColumn>& columns, const ReportSubject& subject, bool empty) {
  std::string row;
  bool first = true;
  for (const ReportColumn& column : columns) {
    // The comma comes before the `empty` test, so a blank row keeps its width: three columns give
    // ",,". With `empty` set, no column function is called on the subject.
    if (!first) row += ',';
    first = false;
    if (empty) continue;
    const ReportCell cell = column.Value(subject);
    switch (cell.Of) {
      case ReportCell::Kind::Empty:
        break;
      case ReportCell::Kind::Number:
        row += FormatRoundTrip(cell.Value);
        break;
      case ReportCell::Kind::Flag:
        row += cell.Flag ? "true" : "false";
        break;
      case ReportCell::Kind::Text:
        row += CsvField(cell.Text);
        break;
    }
  }
  return row;
}

}  // namespace

std::string ReportCsvHeader(ReportPlace place) {
  return CsvHeaderOf(ReportColumnsOf(place));
}

// Only the photo columns are blanked as a whole. For the report columns each column function is
// called even when the subject's report is null, and returns the Empty kind for a blank cell.
std::string ReportCsvCells(const ReportSubject& subject, ReportPlace place) {
  // A photo that was not analysed has every photo cell empty.
  return CsvCellsOf(ReportColumnsOf(place), subject, place == ReportPlace::Photo && subject.Photo == nullptr);
}

std::string ReportCsvTrailingHeader() {
  return CsvHeaderOf(ReportTrailingColumns());
}

std::string ReportCsvTrailingCells(const ReportSubject& subject) {
  return CsvCellsOf(ReportTrailingColumns(), subject, subject.Photo == nullptr);
}

std::string ReportCsvPlotHeader(bool memberRows) {
  return CsvHeaderOf(ReportPlotColumns(memberRows));
}

// No cell is blanked up front: each column decides for itself from the subject.
std::string ReportCsvPlotCells(const ReportSubject& subject, bool memberRows) {
  return CsvCellsOf(ReportPlotColumns(memberRows), subject, false);
}

// A null report is passed on in the subject, so a file without a result still gets its full number
// of cells.
std::string ReportCsvCells(const CanopyReport* report) {
  ReportSubject subject;
  subject.Report = report;
  return ReportCsvCells(subject, ReportPlace::Report);
}

}  // namespace duroridu::cli
