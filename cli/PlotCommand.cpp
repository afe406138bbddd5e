// duroridu-cli plot [options] MANIFEST
// duroridu-cli plot --plot=NAME [options] IMAGE...
//
// Each plot is one plot source (pipeline/PlotSource.h): its photos are
// analysed with the run's settings (a manifest row's columns override them
// for that row), their ring means pooled and analysed as a measurement file
// is. Plots run on every core through the one batch runner and are written
// in the manifest's order; a plot of a single command line spreads its
// photos over the cores instead.
#include "cli/PlotCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/ReportJson.h"
#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/NameList.h"
#include "cli/Output.h"
#include "cli/PhotoCommand.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "light/LightReport.h"
#include "photo/PhotoSettings.h"
#include "pipeline/Manifest.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

// Begins usage errors and messages about the manifest; messages about a single plot begin with
// kProgram and the plot's name instead.
constexpr const char* kCommand = "duroridu-cli plot";

// The checked command line, filled by ParsePlotArguments and only read afterwards. Either manifest
// is set, or plot and members are; MakePlots tells the two modes apart by whether manifest is
// empty.
struct PlotRun {
  Format format = Format::Text;
  bool report = false;
  bool quiet = false;
  bool header = true;
  bool perPhoto = false;
  PipelineOptions pipeline;
  std::string manifest;  // empty with --plot
  std::string plot;      // --plot
  std::vector<std::string> members;
  // Kept as names and values rather than finished settings, because a manifest row's own columns
  // still have to override them.
  std::vector<std::pair<std::string, std::string>> given;  // the photo options given
};

// ---- CSV ---------------------------------------------------------------------

// The plot's columns (the report's table), with --report the report's, and
// last the cover figures.
std::string CsvHeader(const PlotRun& run) {
  // The three groups of columns stand in the same order as in CsvRow; a change to one function
  // needs the same change in the other, or cells land under the wrong heading.
  std::string header = ReportCsvPlotHeader(run.perPhoto);
  if (run.report) header += "," + ReportCsvHeader();
  return header + "," + ReportCsvTrailingHeader() + "\n";
}

// Serves the plot and its members alike, so both kinds of row have the same layout.
std::string CsvRow(const PlotRun& run, const ReportSubject& subject) {
  std::string row = ReportCsvPlotCells(subject, run.perPhoto);
  if (run.report) row += "," + ReportCsvCells(subject, ReportPlace::Report);
  return row + "," + ReportCsvTrailingCells(subject) + "\n";
}

// The plot's row: its figures and the cover of its ring means (empty for a
// plot of files); with --per-photo a row for each member after it.
std::string CsvRows(const PlotRun& run, const std::string& name, const PipelineOutcome& outcome) {
  // PlotSubjectOf is given this object to fill, so it has to be called before the loop below reads
  // Members.
  ReportPlot plot;
  std::string rows = CsvRow(run, PlotSubjectOf(name, outcome, plot));
  if (run.perPhoto)
    for (const ReportPlotMember& member : plot.Members) rows += CsvRow(run, member.Subject);
  return rows;
}

// ---- Text --------------------------------------------------------------------

std::string TextOf(const PlotRun& run, const std::string& name, const PipelineOutcome& outcome) {
  const PlotResult* plot = outcome.Plot.get();
  // A failed plot adds nothing to standard output; its message reaches standard error through
  // PrintMessages.
  if (!outcome.Ok() || !plot) return std::string();
  std::string text = QuoteName(name) + "\n" + CopiedResults(*outcome.Triple);
  // The second number counts every member, failed ones too: three used out of four gives "photos
  // used: 3 of 4".
  text += "photos used: " + std::to_string(plot->PhotosUsed) + " of " + std::to_string(plot->Members.size()) +
          "\n";
  // The log-average line appears only when that second estimate has a result of its own.
  if (plot->LogAverage.Triple) {
    const TResultTriple& t = *plot->LogAverage.Triple;
    text += "log-average: X-value " + FormatFixed(t.X) + ", LAI " + FormatFixed(t.LAI) +
            ", Mean Leaf Angle " + FormatFixed(t.MLA) + "\n";
  }
  if (run.perPhoto) {
    // Members, MemberNames and Used run in parallel: index m means the same photo in all three.
    for (std::size_t m = 0; m < plot->Members.size(); ++m) {
      const PipelineOutcome& member = plot->Members[m];
      text += "  " + QuoteName(plot->MemberNames[m]) + ": ";
      // A member without figures shows its message in their place, so each member still has its
      // line.
      text += member.Ok() && member.Triple
                  ? "X-value " + FormatFixed(member.Triple->X) + ", LAI " + FormatFixed(member.Triple->LAI) +
                        ", Mean Leaf Angle " + FormatFixed(member.Triple->MLA)
                  : member.Message;
      // "(left out)" follows Used and not the member's own success, so it can also stand after a
      // line that shows figures.
      text += plot->Used[m] ? "\n" : " (left out)\n";
    }
  }
  // The report needs both --report and an outcome that carries one; the cover text is added after
  // it only when PlotCover finds a cover.
  if (run.report && outcome.Report) {
    text += ReportText(*outcome.Report) + "\n";
    if (const std::optional<light::CoverResult> cover = PlotCover(*plot))
      text += light::CoverText(*cover, 40);
  }
  return text;
}

// Turns one finished plot into the text the batch writes for it. The switch has no default, so a
// compiler that checks enum switches can point out a newly added Format; the return after it
// covers a value outside the enumerators.
std::string ItemOf(const PlotRun& run, const std::string& name, const PipelineOutcome& outcome) {
  switch (run.format) {
    case Format::Json:
      return JsonText(PlotJson(name, outcome));
    case Format::JsonLines:
      return JsonLine(PlotJson(name, outcome));
    case Format::Measurements:
      return PlotMeasurementFileText(name, outcome);
    case Format::Csv:
      return CsvRows(run, name, outcome);
    case Format::Text:
      return TextOf(run, name, outcome);
  }
  return std::string();
}

// The messages of a plot on standard error: each photo's warnings and
// error, as photo mode writes them ("duroridu-cli: PLOT: IMAGE: ..."), then
// the plot's own.
void PrintMessages(const PlotRun& run, const std::string& name, const PipelineOutcome& outcome) {
  const std::string plotName = QuoteName(name);
  // These warnings are written even with --quiet, which silences only the notes further down. An
  // outcome without a Plot skips the loop and still gets the plot's own messages.
  if (const PlotResult* plot = outcome.Plot.get()) {
    for (std::size_t m = 0; m < plot->Members.size(); ++m) {
      const PipelineOutcome& member = plot->Members[m];
      const std::string member_name = QuoteName(plot->MemberNames[m]);
      for (const ReaderWarning& warning : member.Warnings)
        std::fprintf(stderr, "%s: %s: %s: warning: %s\n", kProgram, plotName.c_str(), member_name.c_str(),
                     warning.Text.c_str());
    }
  }
  if (!run.quiet)
    for (const ReaderWarning& note : outcome.Notes) {
      // A note whose text equals one of the warnings is skipped, since the loop below writes that
      // text with its "warning:" label; otherwise it would appear twice.
      const bool warning = std::any_of(outcome.Warnings.begin(), outcome.Warnings.end(),
                                       [&](const ReaderWarning& w) { return w.Text == note.Text; });
      if (!warning) std::fprintf(stderr, "%s: %s: %s\n", kProgram, plotName.c_str(), note.Text.c_str());
    }
  for (const ReaderWarning& warning : outcome.Warnings)
    std::fprintf(stderr, "%s: %s: warning: %s\n", kProgram, plotName.c_str(), warning.Text.c_str());
  if (!outcome.Ok())
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, plotName.c_str(), outcome.Message.c_str());
}

// ---- Command line ------------------------------------------------------------

int UsageError(const std::string& message) {
  // The cli:: is needed: a plain UsageError would find only this one-argument function, which
  // hides the two-argument one of the enclosing namespace, and the call would not compile.
  return cli::UsageError(kCommand, message);
}

// Reads the command line into locals, checks them, and then copies them into `run`. An empty
// result means the run can go on; a value is the exit status to end with.
std::optional<int> ParsePlotArguments(int argc, char** argv, PlotRun& run) {
  CLI::App app{
      "Pools several hemispherical photographs (or measurement files) of a plot\n"
      "into one estimate: per ring the mean of the photos' ring means, with its\n"
      "standard error across photos as the spread, analysed as a measurement\n"
      "file is. A campaign MANIFEST (CSV: plot,path[,facing,date,time,latitude,\n"
      "longitude,north][,photo options]) gives many plots; --plot=NAME makes one\n"
      "plot of the IMAGEs given.",
      kCommand};
  UseGnuHabits(app);
  // CLI11 keeps references to the variables bound below and writes them while parsing, so they
  // must outlive ParseInto and mean nothing before it. An option that is not given leaves its
  // starting value, here "text".
  std::string format = "text";
  bool quiet = false, noHeader = false;
  app.add_option("--format", format,
                 "text (the default), csv (one row per plot;\nwith --per-photo one more per photo), json,\n"
                 "jsonl, or measurements (the ring records of\none plot as a measurement file)")
      ->type_name("FORMAT");
  app.add_flag("--quiet,-q", quiet,
               "No notes and no progress line on standard\nerror; warnings and errors are still written");
  app.add_flag("--no-header", noHeader, "CSV rows without the header line");
  std::string plotName;
  app.add_option("--plot", plotName, "One plot of this name from the IMAGEs given,\nwithout a manifest")
      ->type_name("NAME");
  bool perPhoto = false;
  app.add_flag("--per-photo", perPhoto, "Each photo's own figures too (text and CSV)");
  AnalysisSettings analysisSettings;
  AddAnalysisOptions(app, analysisSettings, true);
  PhotoArguments photoArguments;
  AddPhotoOptions(app, photoArguments);
  std::vector<std::string> arguments;
  // One positional list serves both modes; whether it holds a manifest or images is decided after
  // parsing, by --plot.
  app.add_option("MANIFEST|IMAGE", arguments,
                 "The campaign manifest, or with --plot the photos\n(or measurement files) of the plot")
      ->type_name("");
  NameListOptions names;
  AddNameListOptions(app, names, "IMAGE");
  app.footer(
      "Paths in a manifest are relative to its folder; a row's option columns\n"
      "override the command line's for that row, and a bad row is named by its\n"
      "line number and left out. A photo that fails is left out of its plot\n"
      "with a warning (duroridu-cli: PLOT: warning: ...); a plot without a usable\n"
      "photo fails (duroridu-cli: PLOT: MESSAGE).\n"
      "When an option is given more than once, the last one counts.\n"
      "Exit status: 0 when every plot gave a result, 1 when any did not or a\n"
      "manifest row was left out, 2 on a usage error.");

  if (const std::optional<int> status = ParseInto(app, argc, argv, kCommand)) return status;
  const std::optional<Format> chosen = FormatFromName(format, true);
  if (!chosen) return UsageError("--format: " + QuoteValue(format) + " is not " + FormatNames(true));
  // Asks whether --plot was given, not whether its value is empty, so that an empty name is
  // reported as an error instead of being taken for manifest mode.
  const bool onePlot = app.count("--plot") > 0;
  if (onePlot) {
    if (plotName.empty()) return UsageError("--plot: the plot needs a name");
    if (const std::optional<std::string> error = CollectNames(names, "IMAGE", arguments))
      return UsageError(*error);
    // Checked after CollectNames, so the test runs on the collected list. Photo mode reads "-" as
    // standard input, which a plot does not take.
    if (std::count(arguments.begin(), arguments.end(), "-") > 0)
      return UsageError("'-' cannot be a photo of a plot: give the photos' paths");
  } else {
    if (!names.from.empty()) return UsageError("--files-from lists the photos of --plot=NAME");
    if (arguments.size() != 1) return UsageError("give one MANIFEST (or --plot=NAME and its IMAGEs)");
  }
  try {
    (void)SettingsOf(photoArguments);
  } catch (const photo::PhotoError& e) {
    // The settings built above are thrown away; the call is made only for its PhotoError, so a bad
    // photo option ends with a usage error before the manifest is read. MakePlots builds the
    // settings it uses from run.given.
    return UsageError(e.what());
  }
  // The last check, and the one that writes into `run` itself; on an error it leaves run.pipeline
  // as it was.
  if (const std::optional<std::string> error = SetRunAnalysis(analysisSettings, *chosen, run.pipeline))
    return UsageError(*error);

  run.format = *chosen;
  run.report = analysisSettings.report;
  run.quiet = quiet;
  run.header = !noHeader;
  run.perPhoto = perPhoto;
  run.given = GivenPhotoOptions(photoArguments);
  if (onePlot) {
    run.plot = plotName;
    run.members = std::move(arguments);
  } else {
    // The list has exactly one entry here, as checked above.
    run.manifest = arguments.front();
  }
  return std::nullopt;
}

// The plots of the run: the manifest's, or the one of --plot. Problems of
// the manifest's rows go to standard error; false when the manifest cannot
// be used at all.
bool MakePlots(const PlotRun& run, Campaign& campaign, bool& rowsLeftOut) {
  // hardware_concurrency may return 0 when the count is unknown; one core is assumed then.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  if (!run.manifest.empty()) {
    Manifest manifest;
    try {
      manifest = ReadManifest(run.manifest);
    } catch (const ManifestError& e) {
      std::fprintf(stderr, "%s: %s\n", kCommand, e.what());
      return false;
    }
    // The command line's options go in with the manifest, so that each row starts from them and
    // its own columns can override them.
    campaign = MakeCampaign(std::move(manifest), run.given, OptionSpelling::CommandLine);
    // Plots fewer than the cores share them out among their photos.
    const unsigned threads = static_cast<unsigned>(
        std::max<std::size_t>(1, cores / std::max<std::size_t>(1, campaign.Plots.size())));
    // With 8 cores, 3 plots get 8 / 3 = 2 threads each, while 20 plots give 0, raised to 1. The
    // inner max keeps an empty campaign from dividing by zero. The members are copied and the
    // pointer replaced, so the object it pointed to before stays unchanged.
    for (MeasurementSource& plot : campaign.Plots) {
      auto members = std::make_shared<PlotMembers>(*plot.plot);
      members->Threads = threads;
      plot.plot = std::move(members);
    }
  } else {
    const photo::PhotoSettings settings = SettingsWith(run.given, {}, OptionSpelling::CommandLine);
    std::vector<MeasurementSource> members;
    // Each path is judged by itself: an image is analysed with the settings above, anything else
    // is read as a measurement file.
    for (const std::string& path : run.members)
      members.push_back(IsImagePath(path) ? MeasurementSource::Photo(path, settings)
                                          : MeasurementSource::File(path));
    // The progress line's total. It has to be taken before members is moved from on the next line.
    campaign.Photos = members.size();
    campaign.Plots.push_back(MeasurementSource::Plot(run.plot, std::move(members), cores));
  }
  // Problems do not stop the run: the remaining plots are still analysed, and rowsLeftOut later
  // turns a status of 0 into 1.
  for (const ManifestProblem& problem : campaign.Problems)
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, QuoteName(run.manifest).c_str(), problem.Text.c_str());
  rowsLeftOut = !campaign.Problems.empty();
  return true;
}

// Builds the campaign, describes it to the batch runner as a BatchJob of callbacks, and gives the
// exit status. The job points to locals of this function, which therefore have to live until
// RunBatch returns.
int RunPlots(const PlotRun& run) {
  Campaign campaign;
  bool rowsLeftOut = false;
  if (!MakePlots(run, campaign, rowsLeftOut)) return 1;
  // Has to come before the progress line is made, which reads the first plot.
  if (campaign.Plots.empty()) {
    std::fprintf(stderr, "%s: %s: no plot to analyse\n", kCommand, QuoteName(run.manifest).c_str());
    return 1;
  }
  // Can be checked only now, because the number of plots is known once the manifest has been read.
  if (run.format == Format::Measurements && campaign.Plots.size() != 1)
    return UsageError("--format=measurements writes the rings of one plot; the manifest has " +
                      std::to_string(campaign.Plots.size()));
  std::vector<std::string> names;
  for (const MeasurementSource& plot : campaign.Plots) names.push_back(plot.name);
  // Leads from a plot's name back to its place in the campaign. A repeated name would keep only
  // its last place, so the lookup relies on plot names being distinct.
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) index[names[i]] = i;

  // Counts members, not plots, so the line moves on while a large plot is still running. The first
  // member of the first plot chooses the word for all of them.
  ProgressLine progress(
      campaign.Photos,
      campaign.Plots.front().plot->Sources.front().kind == MeasurementSource::Kind::File ? "files" : "photos",
      !run.quiet);
  BatchJob job;
  job.program = kCommand;
  job.names = &names;
  // Gives the batch a copy of the plot whose members report to the progress line as each is done.
  // The campaign's own PlotMembers are copied first, so the callback is never added to them.
  job.sourceOf = [&](const std::string& name) {
    MeasurementSource plot = campaign.Plots[index.at(name)];
    auto members = std::make_shared<PlotMembers>(*plot.plot);
    members->MemberDone = [&progress] { progress.Done(); };
    plot.plot = std::move(members);
    return plot;
  };
  job.pipeline = run.pipeline;
  // A plot of one command line spreads its photos over the cores itself.
  if (campaign.Plots.size() == 1) job.threads = 1;
  // Left unset for the other formats and with --no-header.
  if (run.format == Format::Csv && run.header) job.header = CsvHeader(run);
  // Only json asks for an array around the items; jsonl items stand as separate lines.
  job.jsonArray = run.format == Format::Json;
  job.item = [&run](const std::string& name, const PipelineOutcome& outcome) {
    return ItemOf(run, name, outcome);
  };
  job.report = [&](const std::string& name, const PipelineOutcome& outcome) {
    // Holds the progress line's lock until the messages are written, so the line cannot be redrawn
    // between them. It needs a name: an unnamed result would release the lock at once.
    const auto paused = progress.Pause();
    PrintMessages(run, name, outcome);
  };
  const int status = RunBatch(job);
  // A row left out changes only a status of 0; any other status from the batch is kept.
  return status == 0 && rowsLeftOut ? 1 : status;
}

}  // namespace

// A status from the parser, such as 0 after --help, ends the command before the manifest is
// opened.
int RunPlotCommand(int argc, char** argv) {
  PlotRun run;
  if (const std::optional<int> status = ParsePlotArguments(argc, argv, run)) return *status;
  return RunPlots(run);
}

}  // namespace duroridu::cli
