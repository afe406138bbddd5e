// Plots and campaigns from Python: analyse_plot, analyse_campaign and
// campaign_frame. Each plot is one plot source of the core
// (pipeline/PlotSource.h) and gives the dict of duroridu-cli plot
// --format=json's object (pipeline/PlotReport.h). The plots run on the one
// batch runner; the calling thread waits without the GIL, in steps short
// enough that Ctrl-C and the progress callback are served within 0.2 s.
#include "python/Plot.h"

#include <pybind11/stl.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "photo/PhotoSettings.h"
#include "pipeline/Manifest.h"
#include "pipeline/PipelineBatch.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"
#include "python/Interrupts.h"
#include "python/Module.h"
#include "python/Photo.h"
#include "python/PythonValues.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace duroridu::python {

namespace {

constexpr std::chrono::milliseconds kStep{50};

// What the keywords of a plot function ask for.
struct PlotCall {
  std::vector<std::pair<std::string, std::string>> given;  // photo options
  PipelineOptions pipeline;
  py::object progress = py::none();
  unsigned threads = 0;
  std::string plot = "plot";
  bool perPhoto = false;
  // Where relative paths of a manifest start (empty: its own folder).
  std::string root;
};

PlotCall CallFrom(const char* function, const py::kwargs& keywords, bool takesPlot, bool takesPerPhoto) {
  PlotCall call;
  AnalysisKeywords analysis;
  for (const auto& [key, value] : keywords) {
    const std::string name = py::str(key);
    if (name == "progress") {
      if (!value.is_none() && !PyCallable_Check(value.ptr()))
        throw py::type_error(std::string(function) + "(): progress takes a callable (done, total) or None");
      call.progress = py::reinterpret_borrow<py::object>(value);
      continue;
    }
    if (value.is_none()) continue;
    if (name == "threads") {
      call.threads = ThreadsFrom(value);
    } else if (name == "plot" && takesPlot) {
      call.plot = value.cast<std::string>();
    } else if (name == "per_photo" && takesPerPhoto) {
      call.perPhoto = value.cast<bool>();
    } else if (name == "root" && std::string(function) == "_campaign_rows") {
      call.root = PathFrom(value).bytes;
    } else if (analysis.Take(name, value)) {
      continue;
    } else if (photo::FindPhotoOption(name) && name.find('-') == std::string::npos) {
      call.given.emplace_back(name, OptionText(value));
    } else {
      RefuseKeyword(function, key);
    }
  }
  try {
    (void)SettingsWith(call.given, {}, OptionSpelling::Keyword);
  } catch (const photo::PhotoError& e) {
    throw py::value_error(e.what());
  }
  call.pipeline = analysis.Pipeline();
  return call;
}

unsigned Cores(unsigned threads) {
  return threads > 0 ? threads : std::max(1U, std::thread::hardware_concurrency());
}

// Runs the plots on the batch runner and gives each plot's dict in order;
// Ctrl-C and the progress callback are served every kStep.
std::vector<py::dict> RunPlots(std::vector<MeasurementSource> plots, std::size_t members,
                               const PlotCall& call) {
  std::vector<py::dict> objects;
  if (plots.empty()) return objects;
  const unsigned cores = Cores(call.threads);
  const unsigned outer = static_cast<unsigned>(std::min<std::size_t>(cores, plots.size()));
  const unsigned inner = std::max(1U, cores / outer);
  auto done = std::make_shared<std::atomic<std::size_t>>(0);
  for (MeasurementSource& plot : plots) {
    auto withCount = std::make_shared<PlotMembers>(*plot.plot);
    withCount->Threads = inner;
    withCount->MemberDone = [done] { done->fetch_add(1, std::memory_order_relaxed); };
    plot.plot = std::move(withCount);
  }
  InterruptWatch watch(InterruptWatch::Mode::FlagOnly);
  PipelineOptions options = call.pipeline;
  watch.Watch(options);
  std::size_t reported = static_cast<std::size_t>(-1);
  const auto report = [&] {
    const std::size_t now = done->load(std::memory_order_relaxed);
    if (call.progress.is_none() || now == reported) return;
    reported = now;
    call.progress(now, members);
  };
  PipelineBatch batch(
      plots.size(), [&plots](std::size_t i) { return plots[i]; }, options, outer);
  try {
    for (std::size_t i = 0; i < plots.size(); ++i) {
      PipelineOutcome* outcome = nullptr;
      while (outcome == nullptr) {
        {
          const py::gil_scoped_release release;
          outcome = batch.Take(i, kStep);
        }
        if (watch.CheckSignals()) throw py::error_already_set();
        report();
      }
      objects.push_back(PlotReportDict(plots[i].name, *outcome));
      IssueWarnings(outcome->Warnings, Text(plots[i].name));
      batch.Release(i);
    }
  } catch (...) {
    watch.Interrupt();
    batch.Stop();
    throw;
  }
  return objects;
}

Campaign CampaignFrom(const py::handle& manifestArgument, const PlotCall& call) {
  const Path path = PathFrom(manifestArgument);
  Manifest manifest;
  try {
    const py::gil_scoped_release release;
    if (std::FILE* file = std::fopen(path.bytes.c_str(), "rb")) {
      std::fclose(file);
    } else {
      const int error = errno;
      py::gil_scoped_acquire again;
      Raise({Failure::Kind::File, std::string(std::strerror(error)), error}, path.original);
    }
    manifest = ReadManifest(path.bytes);
  } catch (const ManifestError& e) {
    throw py::value_error(e.what());
  }
  if (!call.root.empty())
    for (ManifestRow& row : manifest.Rows)
      if (row.Path.front() != '/') row.Resolved = call.root + "/" + row.Path;
  Campaign campaign = MakeCampaign(std::move(manifest), call.given, OptionSpelling::Keyword);
  std::vector<ReaderWarning> problems;
  for (const ManifestProblem& problem : campaign.Problems) problems.push_back({problem.Line, problem.Text});
  IssueWarnings(problems, PathText(path));
  return campaign;
}

py::object AnalysePlotPy(const py::iterable& paths, const py::kwargs& keywords) {
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths))
    throw py::type_error("analyse_plot takes a list of the plot's photos (or measurement files)");
  const PlotCall call = CallFrom("analyse_plot", keywords, true, false);
  const photo::PhotoSettings settings = SettingsWith(call.given, {}, OptionSpelling::Keyword);
  std::vector<MeasurementSource> members;
  for (const py::handle item : paths) {
    if (IsPhotoData(item)) {
      members.push_back(PhotoInputFrom("analyse_plot", item).Source(settings));
      continue;
    }
    const Path path = PathFrom(item);
    members.push_back(IsImagePath(path.text) ? MeasurementSource::Photo(path.bytes, settings, path.text)
                                             : MeasurementSource::File(path.bytes, path.text));
  }
  if (members.empty()) throw py::value_error("analyse_plot: the plot has no photo");
  const std::size_t count = members.size();
  std::vector<MeasurementSource> plots{MeasurementSource::Plot(call.plot, std::move(members))};
  std::vector<py::dict> objects = RunPlots(std::move(plots), count, call);
  const py::object error = objects.front()["error"];
  if (!error.is_none()) {
    PyErr_SetObject(ErrorType(), error.ptr());
    throw py::error_already_set();
  }
  return std::move(objects.front());
}

py::list AnalyseCampaignPy(const py::handle& manifest, const py::kwargs& keywords) {
  const PlotCall call = CallFrom("analyse_campaign", keywords, false, false);
  Campaign campaign = CampaignFrom(manifest, call);
  const std::size_t members = campaign.Photos;
  const std::vector<py::dict> objects = RunPlots(std::move(campaign.Plots), members, call);
  py::list list;
  for (const py::dict& object : objects) list.append(object);
  return list;
}

// ---- The DataFrame -------------------------------------------------------------

bool Skipped(const std::string& key) {
  static const char* const kLists[] = {"photos",  "rings",        "fit",     "warnings",     "cautions",
                                       "reasons", "used_records", "options", "gap_fractions"};
  return std::find(std::begin(kLists), std::end(kLists), key) != std::end(kLists);
}

// A number of a report's dict (a bool is none).
bool IsNumber(const py::handle& value) {
  return py::isinstance<py::float_>(value) ||
         (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value));
}

// The scalars of `value` as columns named by their path joined with '_';
// a [lo, hi] pair gives NAME_lo and NAME_hi; other lists are left out.
void Flatten(const py::handle& value, const std::string& name, py::dict& row) {
  if (py::isinstance<py::dict>(value)) {
    for (const auto& [keyObject, item] : py::reinterpret_borrow<py::dict>(value)) {
      const std::string key = py::str(keyObject).cast<std::string>();
      if (name.empty() && Skipped(key)) continue;
      Flatten(item, name.empty() ? key : name + "_" + key, row);
    }
  } else if (py::isinstance<py::list>(value)) {
    const py::list pair = py::reinterpret_borrow<py::list>(value);
    if (pair.size() == 2 && IsNumber(pair[0]) && IsNumber(pair[1])) {
      row[Text(name + "_lo")] = pair[0];
      row[Text(name + "_hi")] = pair[1];
    }
  } else {
    row[Text(name)] = value;
  }
}

py::dict RowOf(const py::object& plot, const py::dict& object) {
  py::dict row;
  row["plot"] = plot;
  Flatten(object, "", row);
  return row;
}

// The rows of campaign_frame: one dict per plot (or per photo, with its
// plot and the photo's name in "photo").
py::list CampaignRows(const py::handle& manifest, const PlotCall& call) {
  Campaign campaign = CampaignFrom(manifest, call);
  const std::size_t members = campaign.Photos;
  const std::vector<py::dict> objects = RunPlots(std::move(campaign.Plots), members, call);
  py::list rows;
  for (const py::dict& object : objects) {
    const py::object plot = object["plot"];
    if (!call.perPhoto) {
      rows.append(RowOf(plot, object));
      continue;
    }
    for (const py::handle photo : py::reinterpret_borrow<py::list>(object["photos"])) {
      py::dict row = RowOf(plot, py::reinterpret_borrow<py::dict>(photo));
      row["photo"] = row.contains("file") ? row["file"] : py::object(py::none());
      rows.append(row);
    }
  }
  return rows;
}

py::list CampaignRowsPy(const py::handle& manifest, const py::kwargs& keywords) {
  return CampaignRows(manifest, CallFrom("_campaign_rows", keywords, false, true));
}

py::object CampaignFramePy(const py::handle& manifest, const py::kwargs& keywords) {
  py::object pandas;
  try {
    pandas = py::module_::import("pandas");
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    throw py::import_error(
        "campaign_frame needs pandas, which is not installed (Debian: apt install python3-pandas; "
        "otherwise pip install pandas); analyse_campaign gives the same results as dicts");
  }
  const PlotCall call = CallFrom("campaign_frame", keywords, false, true);
  const py::list rows = CampaignRows(manifest, call);
  py::object frame = pandas.attr("DataFrame")(rows);
  if (call.perPhoto && py::len(rows) > 0) {
    // plot and photo first, then the photo's own columns.
    py::list columns = frame.attr("columns").attr("tolist")();
    columns.attr("remove")("photo");
    columns.attr("insert")(1, "photo");
    frame = frame[columns];
  }
  return frame;
}

// `import duroridu.dask`: the module is also a package, whose pure-Python
// submodules lie in the folder `duroridu` beside it (the build tree) or in
// its own folder (installed as duroridu/__init__...so).
void SetPackagePath(py::module_& m) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&SetPackagePath), &info) == 0 || info.dli_fname == nullptr) return;
  const std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
  py::list path;
  path.append(Text(folder + "/duroridu"));
  path.append(Text(folder));
  m.attr("__path__") = path;
}

}  // namespace

void RegisterPlot(py::module_& m) {
  SetPackagePath(m);
  py::options signatures;
  signatures.disable_function_signatures();
  m.def("analyse_plot", &AnalysePlotPy, "paths"_a, py::pos_only(),
        WithTextSignature("analyse_plot", "paths, /, *, plot='plot', progress=None, threads=0, **options",
                          R"doc(One estimate of a plot from several of its photos (or measurement files).

Per ring, the mean over photos of each photo's ring mean becomes the plot's
record, with its standard error across photos as the spread (sd_kind "se");
X, LAI, MLA and every figure of analyse follow from them, and
"log_average" holds the fit to the rings' geometric means over every cell.
paths: the plot's photos (a photo's bytes or a binary file object too, as
analyse_photo takes them) or measurement files. Options: those of
analyse_photo (channel, lens, threshold, ..., draws, random_state); plot
names the plot; threads: the photos analysed at once, 0 (the default) one
per core; progress: a callable(done, total) called with the photos done as
they finish.

Returns the dict of one object of duroridu-cli plot --format=json: "plot",
"photos_used", "photos" (each photo's own dict, with "used"), the figures of
the plot and "rings" (angle, mean_t, se, photos, ...). A photo that fails is
left out with a DuroriduWarning; a plot without a usable photo raises
duroridu.Error. Ctrl-C stops it within 0.2 s.)doc")
            .c_str());
  m.def("analyse_campaign", &AnalyseCampaignPy, "manifest"_a, py::pos_only(),
        WithTextSignature("analyse_campaign", "manifest, /, *, progress=None, threads=0, **options",
                          R"doc(analyse_plot for every plot of a campaign manifest, on all cores.

The manifest is a CSV file with the columns plot and path (relative to the
manifest), optional facing, date, time, latitude, longitude, north, and any
photo option as a column overriding the keywords for that row (see
duroridu-cli plot --help). A bad row is left out with a DuroriduWarning
naming its line. Returns a list of the plots' dicts in the manifest's order;
a plot without a usable photo has its message in "error".)doc")
            .c_str());
  m.def(
      "_campaign_rows", &CampaignRowsPy, "manifest"_a, py::pos_only(),
      WithTextSignature("_campaign_rows", "manifest, /, *, per_photo=False, threads=0, root=None, **options",
                        "The rows campaign_frame makes its DataFrame of (for duroridu.dask); root: where "
                        "the manifest's relative paths start.")
          .c_str());
  m.def("campaign_frame", &CampaignFramePy, "manifest"_a, py::pos_only(),
        WithTextSignature("campaign_frame",
                          "manifest, /, *, per_photo=False, progress=None, threads=0, **options",
                          R"doc(analyse_campaign as a pandas DataFrame: one row per plot, or with
per_photo=True one per photo (with its plot). Nested figures become
columns joined with '_' (log_average_lai, clumping_omega, interval_lai_lo,
...). Raises ImportError when pandas is not installed.)doc")
            .c_str());
}

}  // namespace duroridu::python
