// The Python module `duroridu`: the measurement reader, the exact inversion,
// the leaf projection model and the canopy analysis of the core, for
// notebooks and pipelines.
//
// Every call into the core runs inside an ExtendedArithmeticScope, so the
// numbers are the same bits as the window's and duroridu-cli's whatever the
// interpreter or another extension did to the floating-point control word,
// and the caller's settings are back when the call returns. Files are read
// and inverted with the GIL released.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/CanopyInversion.h"
#include "photo/PhotoSettings.h"
#include "pipeline/Pipeline.h"
#include "python/BatchRunner.h"
#include "python/Columns.h"
#include "python/Interrupts.h"
#include "python/Module.h"
#include "python/Photo.h"
#include "python/Plot.h"
#include "python/PythonValues.h"
#include "util/ExtendedArithmetic.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace duroridu::python {
namespace {

using Options = PipelineOptions;

// Notes and warnings as lists of {"line": N, "text": "..."}, the form of
// the JSON's warnings.
py::list NotesList(const std::vector<ReaderWarning>& notes) {
  py::list list;
  for (const ReaderWarning& note : notes) {
    py::dict item;
    item["line"] = note.Line;
    item["text"] = Text(note.Text);
    list.append(item);
  }
  return list;
}

std::vector<double> Column(const TMeasurementTable& table, double TMeasurement::*field) {
  std::vector<double> values;
  for (int i = 1; i <= table.MeasurementCount; ++i) values.push_back(table[i].*field);
  return values;
}

py::dict ReadFilePy(const py::handle& pathArgument, const py::handle& zero) {
  const Path path = PathFrom(pathArgument);
  PipelineOptions options;
  options.Zero = ZeroChoiceFrom(zero);
  options.Stage = PipelineStage::Read;
  PipelineOutcome read;
  RunPipelineWatched(MeasurementSource::File(path.bytes, path.text), options, read);
  if (!read.Ok()) Raise(FailureOf(read), path.original);
  py::dict result;
  result["path"] = PathText(path);
  result["angles"] = FloatList(Column(read.Table, &TMeasurement::Angle));
  result["transmittances"] = FloatList(Column(read.Table, &TMeasurement::Transmittance));
  result["extra"] = FloatList(Column(read.Table, &TMeasurement::Extra));
  result["records"] = read.Table.MeasurementCount;
  result["notes"] = NotesList(read.Notes);
  result["warnings"] = NotesList(read.Warnings);
  IssueWarnings(read.Warnings, result["path"]);
  return result;
}

py::dict InvertPy(const py::handle& anglesArgument, const py::handle& transmittancesArgument) {
  const TMeasurementTable table = TableFrom(anglesArgument, transmittancesArgument, nullptr);
  TInversionOutcome outcome;
  std::optional<Failure> failure;
  {
    py::gil_scoped_release release;
    try {
      ExtendedArithmeticScope scope;
      outcome = InvertCanopy(table);
    } catch (...) {
      failure = Classify();
    }
  }
  if (failure) Raise(*failure, py::handle());
  if (!outcome.Result) Raise({Failure::Kind::Data, outcome.NoResultMessage, 0}, py::handle());
  py::dict result;
  result["x"] = outcome.Result->X;
  result["lai"] = outcome.Result->LAI;
  result["mla"] = outcome.Result->MLA;
  result["passes"] = outcome.Passes;
  return result;
}

py::dict AnalysePy(const py::handle& source, const Options& options) {
  PipelineOutcome outcome;
  if (IsPath(source)) {
    const Path path = PathFrom(source);
    RunPipelineWatched(MeasurementSource::File(path.bytes, path.text), options, outcome);
    if (!outcome.Ok()) Raise(FailureOf(outcome), path.original);
    const py::object file = PathText(path);
    py::dict report = ReportDict(outcome, file);
    IssueWarnings(outcome.Warnings, file);
    return report;
  }
  if (!py::isinstance<py::dict>(source) && !py::isinstance<py::sequence>(source)) {
    throw py::type_error(
        "analyse takes a path, a mapping such as read_file returns, or "
        "(angles, transmittances[, extra])");
  }
  Records records = RecordsFrom(source);
  RunPipelineWatched(MeasurementSource::Table(records.table, std::move(records.warnings)), options, outcome);
  if (!outcome.Ok()) Raise(FailureOf(outcome), py::handle());
  py::dict report = ReportDict(outcome, records.file);
  IssueWarnings(outcome.Warnings, records.file);
  return report;
}

py::list AnalyseFilesPy(const py::handle& paths, const Options& options, unsigned threads) {
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths)) {
    throw py::type_error("analyse_files takes a list of paths; use analyse for one file");
  }
  std::vector<Path> files;
  for (const py::handle path : py::iter(paths)) files.push_back(PathFrom(path));
  const py::object fsdecode = py::module_::import("os").attr("fsdecode");
  py::list result(files.size());
  if (files.empty()) return result;
  // The cyclic garbage collector is paused meanwhile: the new dicts hold no
  // cycles, and its passes over them would cost more than the analysis.
  const GcPause pause;
  FileAnalyser analyser(files, options, threads);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // os.fsdecode gives a str back as it is.
    const py::object file =
        py::isinstance<py::str>(files[i].original) ? files[i].original : fsdecode(files[i].original);
    const PipelineOutcome& outcome = analyser.Take(i);
    result[i] = ReportDict(outcome, file);
    IssueWarnings(outcome.Warnings, file);
    analyser.Release(i);
    analyser.CheckSignals();
  }
  return result;
}

// The named choices of the photo options, as duroridu-cli photo --list
// prints them: {"cameras": [{"name", "sets", "source"}, ...], "lenses": ...}.
py::dict PresetsPy() {
  py::dict result;
  for (const photo::PhotoList list : photo::kPhotoLists) {
    py::list entries;
    for (const photo::PhotoChoice& choice : photo::PhotoChoices(list)) {
      py::dict entry;
      entry["name"] = choice.Name;
      entry["sets"] = choice.Sets;
      entry["source"] = choice.Source;
      entries.append(entry);
    }
    result[photo::PhotoListName(list)] = entries;
  }
  return result;
}

}  // namespace

void RegisterSun(py::module_& m);    // python/Sun.cpp
void RegisterLight(py::module_& m);  // python/Light.cpp
}  // namespace duroridu::python

PYBIND11_MODULE(duroridu, m) {
  using namespace duroridu::python;
  m.doc() = R"doc(Canopy structure from light transmittance, on the exact core of Duroridu.

The same numbers as the desktop program and duroridu-cli, to the last bit:
the ellipsoidal leaf angle parameter X, the leaf area index LAI and the mean
leaf inclination angle MLA, in 80-bit extended arithmetic.

    >>> import duroridu
    >>> duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
    {'x': 1.44384765625, 'lai': 2.6527135479501616, 'mla': 48.35115500571704, 'passes': 11}

Errors: duroridu.Error (a ValueError) for the reader's and the inversion's
errors, FloatingPointError for the floating-point errors, FileNotFoundError,
PermissionError and OSError for the file's errors.)doc";
  m.attr("__version__") = DURORIDU_MODULE_VERSION;

  DefineErrorType(m);
  DefineWarningType(m);

  {
    py::options signatures;
    signatures.disable_function_signatures();
    m.def("read_file", &ReadFilePy, "path"_a, py::kw_only(), "zero"_a = "default",
          WithTextSignature("read_file", "path, /, *, zero='default'",
                            R"doc(Reads a measurement file as "Read Initial File" does.

zero says what becomes of a zero transmittance, as duroridu-cli's --zero:
"default" stores 0.000001, "ignore" leaves the record out, a number (a float,
or a text written as in a measurement file) is stored instead. Nothing is
ever asked.

Returns a dict: path, angles, transmittances, extra (lists of floats, one per
record), records (their number), notes, the lines duroridu-cli reports on
standard error, and warnings, the warnings about the data as in its JSON;
both lists of {"line": N, "text": "..."}.

    >>> d = duroridu.read_file("examples/zero-ring.txt", zero="ignore")
    >>> d["records"], d["transmittances"][:3]
    (14, [0.31, 0.28, 0.24])
    >>> d["notes"]
    [{'line': 1, 'text': 'unreadable line skipped'}, {'line': 11, 'text': 'zero transmittance, record ignored'}]

Raises FileNotFoundError, PermissionError or OSError when the file cannot be
opened or read, duroridu.Error for a malformed number or more than 100
records.)doc")
              .c_str());
  }

  {
    py::options signatures;
    signatures.disable_function_signatures();
    m.def("invert", &InvertPy, "angles"_a, "transmittances"_a,
          WithTextSignature("invert", "angles, transmittances",
                            R"doc(The exact inversion of "CACULATE NOW!" on the given records.

angles (view zenith angles, degrees) and transmittances: sequences or NumPy
arrays of the same length, at most 100 records. Returns {"x", "lai", "mla",
"passes"}, bit-identical to the window and duroridu-cli for the same records.

    >>> duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
    {'x': 1.44384765625, 'lai': 2.6527135479501616, 'mla': 48.35115500571704, 'passes': 11}

Raises duroridu.Error without records ("Read Initial File first!!!"),
FloatingPointError for a transmittance of 0 ("Floating point division by
zero") or below 0.)doc")
              .c_str());
  }

  DefineModelFunctions(m);

  DefineAnalysing(m, "analyse", "source", &AnalysePy,
                  R"doc(The canopy analysis of one file or one set of records.

source: a path, a dict such as read_file returns, or (angles, transmittances)
or (angles, transmittances, extra) with extra the standard deviation of each
transmittance. Options, as duroridu-cli's: zero ("default", "ignore" or a
number), min_angle and max_angle (keep only records within, degrees),
drop_rings (ring numbers, 1 the smallest angle), weights ("current" or
"earlier" ring weights for Miller's LAI), draws (Monte Carlo draws of the
interval, 0 for none), random_state and sd_kind ("sd": the third column is
the SD of one reading; "se": the SE of a record that is a mean of readings).

Returns a dict with exactly the keys of one object of duroridu-cli
--format=json: file, records, error, warnings, x, lai, mla, x_at_bound,
x_determined, distinct_views, cautions, lai_star, rmse_log_t, se_lai, se_x,
dof, mla_exact, miller_lai, miller_weights, difn, lai_57, clumping, interval,
sd_kind, third_column_note, weighted, rings and fit. An absent figure is None.

    >>> r = duroridu.analyse("examples/maize.txt")
    >>> r["x"], r["lai"], r["miller_lai"], r["x_at_bound"]
    (1.08349609375, 2.5848787690509583, 2.6569085047288796, False)
    >>> [ring["angle"] for ring in r["rings"]]
    [7.0, 23.0, 38.0, 53.0, 68.0]

Raises the errors of read_file and of invert.)doc");

  DefineAnalysing(m, "analyse_files", "paths", &AnalyseFilesPy,
                  R"doc(analyse over many files: a list of dicts, one per file, in order.

Never stops at a file that gives no result: its dict has the message in
"error" and every figure None, as duroridu-cli --format=json. Takes the
options of analyse, and threads: the files read and analysed at once, 0
(the default) one per core, at most 16; inside a worker of a cluster give
the threads the worker was given. A folder of plots becomes one table with
pandas.DataFrame(duroridu.analyse_files(glob.glob("plots/*.txt"))):

    >>> import pandas
    >>> files = ["examples/maize.txt", "examples/zero-ring.txt", "examples/missing.txt"]
    >>> table = pandas.DataFrame(duroridu.analyse_files(files))
    >>> table[["file", "x", "lai", "mla", "error"]]
                         file         x       lai        mla           error
    0      examples/maize.txt  1.083496  2.584879  56.120168            None
    1  examples/zero-ring.txt  0.307422  3.757850  78.459109            None
    2    examples/missing.txt       NaN       NaN        NaN  File not found
)doc");

  DefineAnalysing(m, "analyse_columns", "paths", &AnalyseColumns,
                  R"doc(analyse over many files as columns: a dict of lists and NumPy arrays.

The fast way to a table of many files: the same worker threads as
analyse_files and the same options, but no dict per file. The columns, all
of one length, in the order of the paths (threads as analyse_files'): file (str) and error (str, or None
for a result) as lists; records and warnings (how many) as int64 arrays;
x, lai, mla and the report's figures (rmse_log_t, se_lai, miller_lai, difn,
lai_57, clumping, x_lo, x_hi, lai_lo, lai_hi, mla_lo, mla_hi) as float64
arrays with NaN where a figure is absent; x_at_bound as a bool array. Without
NumPy every column is a list. Never stops at a file that gives no result.

    >>> import pandas
    >>> files = ["examples/maize.txt", "examples/missing.txt"]
    >>> table = pandas.DataFrame(duroridu.analyse_columns(files))
    >>> table[["file", "x", "lai", "error"]]
                       file         x       lai           error
    0    examples/maize.txt  1.083496  2.584879            None
    1  examples/missing.txt       NaN       NaN  File not found
)doc");
  RegisterPhoto(m);
  RegisterPlot(m);
  RegisterSun(m);
  RegisterLight(m);

  {
    py::options signatures;
    signatures.disable_function_signatures();
    m.def("presets", &PresetsPy,
          WithTextSignature("presets", "", R"doc(The named choices of the photo options, with what each sets.

A dict of lists, as duroridu-cli photo --list=cameras|lenses|channels|thresholds
prints them: "cameras" (camera= presets and the image circle they set),
"lenses" (lens= projections and their formulas), "channels" and
"thresholds"; each entry {"name", "sets", "source"}. Names are taken in any
case by the options.

    >>> [c["name"] for c in duroridu.presets()["channels"]]
    ['blue', 'red', 'green', 'luma', 'rgb', 'gla', '2bg', 'gei', 'exg', 'exg-exr'])doc")
              .c_str());
  }

  // Last: every function defined above, and none after it.
  PublishByReference(m);
}
