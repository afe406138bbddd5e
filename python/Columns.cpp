// analyse_columns: a batch of files as one column per scalar field of the
// report, ready for pandas.DataFrame, built without a dict per file.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/ReportFields.h"
#include "python/BatchRunner.h"
#include "python/Columns.h"
#include "python/Module.h"
#include "python/PythonValues.h"

namespace duroridu::python {

namespace {

constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

// One column of numbers, filled file by file, handed to Python at the end.
template <typename T>
struct Column {
  const char* name;
  std::vector<T> values;
};

// A column as a NumPy array of its own, or as a list without NumPy.
template <typename T>
py::object ToPython(const std::vector<T>& values, bool numpy) {
  if (numpy) {
    py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
    return std::move(array);
  }
  py::list list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::cast(values[i]);
  return std::move(list);
}

}  // namespace

py::dict AnalyseColumns(const py::handle& paths, const PipelineOptions& options, unsigned threads) {
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths)) {
    throw py::type_error("analyse_columns takes a list of paths; use analyse for one file");
  }
  std::vector<Path> files;
  for (const py::handle path : py::iter(paths)) files.push_back(PathFrom(path));
  const std::size_t count = files.size();

  py::list fileColumn(count);
  py::list errorColumn(count);
  std::vector<std::int64_t> records(count, 0);
  std::vector<std::int64_t> warnings(count, 0);
  Column<double> x{fields::kX.Key, std::vector<double>(count, kAbsent)};
  Column<double> lai{fields::kLAI.Key, std::vector<double>(count, kAbsent)};
  Column<double> mla{fields::kMLA.Key, std::vector<double>(count, kAbsent)};
  // The report's columns of analyse_columns (ReportFields.h), each filled
  // by the kind of its values.
  const std::vector<ReportColumn> reportColumns = ReportColumnsOf(ReportPlace::Report, true);
  std::vector<std::vector<double>> numbers(reportColumns.size());
  std::vector<std::vector<std::uint8_t>> flags(reportColumns.size());
  std::vector<py::list> texts(reportColumns.size());
  for (std::size_t c = 0; c < reportColumns.size(); ++c) {
    switch (reportColumns[c].Kind) {
      case ColumnKind::Number:
        numbers[c].assign(count, kAbsent);
        break;
      case ColumnKind::Flag:
        flags[c].assign(count, 0);
        break;
      case ColumnKind::Text:
        texts[c] = py::list(count);
        for (std::size_t i = 0; i < count; ++i) texts[c][i] = py::none();
        break;
    }
  }

  if (count > 0) {
    const py::object fsdecode = py::module_::import("os").attr("fsdecode");
    FileAnalyser analyser(files, options, threads);
    for (std::size_t i = 0; i < count; ++i) {
      // os.fsdecode gives a str back as it is.
      fileColumn[i] =
          py::isinstance<py::str>(files[i].original) ? files[i].original : fsdecode(files[i].original);
      const PipelineOutcome& outcome = analyser.Take(i);
      const CanopyReport* report = outcome.Report ? &*outcome.Report : nullptr;
      records[i] = report != nullptr ? report->RecordsRead : outcome.Records;
      warnings[i] = static_cast<std::int64_t>(outcome.Warnings.size());
      if (report != nullptr && !report->Error && report->Triple) {
        errorColumn[i] = py::none();
        x.values[i] = report->Triple->X;
        lai.values[i] = report->Triple->LAI;
        mla.values[i] = report->Triple->MLA;
        ReportSubject subject;
        subject.Report = report;
        for (std::size_t c = 0; c < reportColumns.size(); ++c) {
          const ReportCell cell = reportColumns[c].Value(subject);
          if (cell.Of == ReportCell::Kind::Number) numbers[c][i] = cell.Value;
          if (cell.Of == ReportCell::Kind::Flag) flags[c][i] = cell.Flag ? 1 : 0;
          if (cell.Of == ReportCell::Kind::Text) texts[c][i] = Text(cell.Text);
        }
      } else {
        errorColumn[i] = Text(report != nullptr ? report->Error.value_or("no result") : outcome.Message);
      }
      analyser.Release(i);
      analyser.CheckSignals();
    }
  }

  const bool numpy = !NumPy().is_none();
  py::dict columns;
  columns[fields::kFile.Key] = fileColumn;
  columns[fields::kRecords.Key] = ToPython(records, numpy);
  columns[fields::kError.Key] = errorColumn;
  columns[fields::kWarnings.Key] = ToPython(warnings, numpy);  // how many
  for (const Column<double>* column : {&x, &lai, &mla})
    columns[column->name] = ToPython(column->values, numpy);
  for (std::size_t c = 0; c < reportColumns.size(); ++c) {
    const char* name = reportColumns[c].Column;
    switch (reportColumns[c].Kind) {
      case ColumnKind::Number:
        columns[name] = ToPython(numbers[c], numpy);
        break;
      case ColumnKind::Flag:
        if (numpy) {
          columns[name] = ToPython(flags[c], true).attr("astype")(NumPy().attr("bool_"));
        } else {
          py::list list(count);
          for (std::size_t i = 0; i < count; ++i) list[i] = py::bool_(flags[c][i] != 0);
          columns[name] = list;
        }
        break;
      case ColumnKind::Text:
        columns[name] = texts[c];
        break;
    }
  }
  return columns;
}

}  // namespace duroridu::python
