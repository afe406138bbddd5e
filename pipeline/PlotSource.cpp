/*
 * Runs the members of a plot through the pipeline, pools their rings and analyses the pooled means
 * as one measurement table. RunPlot checks that the members are all photos or all files, runs them
 * on this thread or in a batch, and hands the outcomes to PoolPlot. There MakeTables builds one
 * table of arithmetic and one of geometric ring means; the first goes through RunPipeline, the
 * second through a smaller fit, and the ratio of their LAI values becomes Omega. Members that
 * cannot be pooled are left out with a warning, and Used marks the rest.
 */
#include "pipeline/PlotSource.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <utility>

#include "input/MeasurementReader.h"
#include "pipeline/PipelineBatch.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

// Uses the photo code's own averaging, so means across members are computed the same way as means
// across segments.
double Mean(const std::vector<double>& values) {
  return photo::MeanOfSegments(values).Mean;
}

// The standard error of the mean of `values` (the n - 1 sample SD over
// sqrt(n)); absent for fewer than two values.
std::optional<double> StandardError(const std::vector<double>& values) {
  // A single value would make n - 1 zero below. For 0.2 and 0.4 the mean is 0.3, the squares sum
  // to 0.02, the SD is about 0.141 and the result is 0.1.
  if (values.size() < 2) return std::nullopt;
  const double mean = Mean(values);
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  const double n = static_cast<double>(values.size());
  return std::sqrt(squares / (n - 1)) / std::sqrt(n);
}

// exp(mean ln v) over `values`, or nothing when a value is not above 0.
std::optional<double> GeometricMean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) {
    // Written as a negation so that NaN is refused too. An empty list would pass and give NaN, but
    // each pool that gets here has at least one cell.
    if (!(v > 0)) return std::nullopt;
    sum += std::log(v);
  }
  return std::exp(sum / static_cast<double>(values.size()));
}

// A plot is neither a photo kind nor a file kind, so RunPlot refuses a plot nested in another.
bool IsPhotoKind(MeasurementSource::Kind kind) {
  return kind == MeasurementSource::Kind::Photo || kind == MeasurementSource::Kind::PhotoPlane ||
         kind == MeasurementSource::Kind::AnalysedPhoto;
}

bool IsFileKind(MeasurementSource::Kind kind) {
  return kind == MeasurementSource::Kind::File || kind == MeasurementSource::Kind::Table ||
         kind == MeasurementSource::Kind::OpenFile;
}

// Limits and angles are compared exactly, without a tolerance, since the rings are then pooled by
// index alone.
bool SameRings(const photo::PhotoResult& a, const photo::PhotoResult& b) {
  if (a.Rings.size() != b.Rings.size()) return false;
  for (std::size_t i = 0; i < a.Rings.size(); ++i)
    if (a.Rings[i].From != b.Rings[i].From || a.Rings[i].To != b.Rings[i].To ||
        a.Rings[i].Angle != b.Rings[i].Angle)
      return false;
  return true;
}

// The values of one ring over the plot's members.
struct RingPool {
  double Angle = 0, From = 0, To = 0;
  // Means weighs each member equally and gives the ring mean and its SE, while Cells weighs each
  // cell equally and gives the geometric mean.
  std::vector<double> Means;  // one per member that has the ring
  std::vector<double> Cells;  // every cell (record) of those members
};

std::string LeftOut(const std::string& name, const std::string& why) {
  return QuoteName(name) + ": " + why + "; left out of the plot";
}

// The rings of the plot's photos; marks the photos used.
std::vector<RingPool> PoolPhotos(PlotResult& plot, std::vector<ReaderWarning>& warnings,
                                 std::vector<RingLimit>& limits) {
  std::vector<RingPool> rings;
  // Points into plot.Members, which must not be resized while the pooling runs.
  const photo::PhotoResult* first = nullptr;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    const PipelineOutcome& member = plot.Members[m];
    if (!member.Photo) {
      warnings.push_back({0, LeftOut(plot.MemberNames[m], member.Message)});
      continue;
    }
    // The first member with a photo fixes the rings for the whole plot, so the order of the
    // members decides which photos are left out when they differ.
    if (first && !SameRings(*first, *member.Photo)) {
      warnings.push_back(
          {0, LeftOut(plot.MemberNames[m], "its rings differ from those of " + QuoteName(first->Name))});
      continue;
    }
    const PhotoRingValues values = PhotoRingMeans(*member.Photo);
    if (!first) {
      first = &*member.Photo;
      for (const photo::RingLimits& limit : first->Rings) {
        RingPool ring;
        ring.Angle = AsFileHolds(limit.Angle);  // as the photos' records hold it
        ring.From = limit.From;
        ring.To = limit.To;
        rings.push_back(ring);
      }
    }
    // A ring without a record in this photo (no cell half inside the image)
    // takes nothing from it.
    for (std::size_t r = 0; r < rings.size() && r < values.Means.size(); ++r) {
      // The ring then has fewer means than the plot has used photos: with three photos and one of
      // them empty here, its SE is taken over two.
      if (values.Cells[r].empty()) continue;
      rings[r].Means.push_back(values.Means[r]);
      rings[r].Cells.insert(rings[r].Cells.end(), values.Cells[r].begin(), values.Cells[r].end());
    }
    plot.Used[m] = true;
    ++plot.PhotosUsed;
  }
  // Empty rings are removed only after the last photo, because the loop above matches rings by
  // index and an earlier removal would shift them. If any ring remains, first is set, which the
  // loop below relies on.
  rings.erase(
      std::remove_if(rings.begin(), rings.end(), [](const RingPool& ring) { return ring.Means.empty(); }),
      rings.end());
  // The ring limits of the plot's records: their widths, and all the plot's
  // cells of a ring as the readings its clumping index takes.
  for (const RingPool& ring : rings) {
    RingLimit limit{ring.Angle, ring.From, ring.To};
    if (first->Settings.AnalyserRings) limit.From = limit.To = 0;  // published weights, no widths
    double logSum = 0;
    for (double t : ring.Cells) logSum += std::log(t);
    // Count and mean logarithm cover the cells of all used photos together: two photos with 8 used
    // cells each in this ring give 16 readings.
    limit.Readings = static_cast<int>(ring.Cells.size());
    limit.MeanLogT = logSum / static_cast<double>(ring.Cells.size());
    limits.push_back(limit);
  }
  return rings;
}

// The angles of the plot's measurement files; marks the files used.
std::vector<RingPool> PoolFiles(PlotResult& plot, std::vector<ReaderWarning>& warnings) {
  // Files need not share their angles, so rings are found by angle. Keys match exactly, and the
  // map's order makes the rings come out by rising angle whatever the order of the files.
  std::map<double, RingPool> byAngle;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    const PipelineOutcome& member = plot.Members[m];
    // A member whose analysis failed in one of these two ways still counts as read, because the
    // pooling needs its records and not its own result.
    const bool read = member.Ok() || member.Error == PipelineError::NoResult ||
                      member.Error == PipelineError::FloatingPoint;
    if (!read || member.Table.MeasurementCount == 0) {
      warnings.push_back(
          {0, LeftOut(plot.MemberNames[m], member.Message.empty() ? "no records" : member.Message)});
      continue;
    }
    // Records are grouped within the file first, so that a repeated angle counts as one member. A
    // file with 0.2 and 0.4 at the same angle adds the single mean 0.3 to Means and both values to
    // Cells.
    std::map<double, std::vector<double>> records;
    for (int slot = 1; slot <= member.Table.MeasurementCount; ++slot)
      records[member.Table[slot].Angle].push_back(member.Table[slot].Transmittance);
    for (const auto& [angle, values] : records) {
      RingPool& ring = byAngle[angle];
      ring.Angle = angle;
      ring.Means.push_back(Mean(values));
      ring.Cells.insert(ring.Cells.end(), values.begin(), values.end());
    }
    plot.Used[m] = true;
    ++plot.PhotosUsed;
  }
  std::vector<RingPool> rings;
  for (auto& entry : byAngle) rings.push_back(std::move(entry.second));
  return rings;
}

// The plot's rings and their two tables (ring means with SEs, and the
// geometric means); false with outcome's error set when they do not fit.
bool MakeTables(PlotResult& plot, std::vector<RingPool>& pools, std::vector<ReaderWarning>& warnings,
                TMeasurementTable& means, TMeasurementTable& geometric, bool& geometricOk,
                PipelineOutcome& outcome) {
  // Checked before any slot is written, since the loop below takes one slot per pool without
  // looking again.
  if (static_cast<int>(pools.size()) > TMeasurementTable::kSlots) {
    outcome.Error = PipelineError::Data;
    outcome.Message = "the plot's members hold " + std::to_string(pools.size()) + " angles; at most " +
                      std::to_string(TMeasurementTable::kSlots) + " fit the table";
    return false;
  }
  ClearMeasurements(means);
  ClearMeasurements(geometric);
  geometricOk = true;
  int lonely = 0;
  for (RingPool& pool : pools) {
    PlotRing ring;
    ring.Angle = pool.Angle;
    ring.From = pool.From;
    ring.To = pool.To;
    ring.Photos = static_cast<int>(pool.Means.size());
    ring.Cells = static_cast<int>(pool.Cells.size());
    // Rounded to what a file holds, so that the table analysed here equals the one read back from
    // the plot's measurement file. The SE is taken from the members' unrounded means and rounded
    // by itself.
    ring.MeanT = AsFileHolds(Mean(pool.Means));
    if (const std::optional<double> se = StandardError(pool.Means)) {
      ring.Se = AsFileHolds(*se);
    } else {
      ++lonely;
    }
    const std::optional<double> g = GeometricMean(pool.Cells);
    if (g) {
      ring.LogAverageT = AsFileHolds(*g);
    } else {
      // One ring without a geometric mean rules out the whole log-average fit, but the arithmetic
      // table is still completed.
      geometricOk = false;
    }
    // Slots count from 1, and both tables use the same slot for the same ring.
    const int slot = ++means.MeasurementCount;
    means[slot] = {ring.Angle, ring.MeanT, ring.Se.value_or(0)};
    geometric.MeasurementCount = slot;
    geometric[slot] = {ring.Angle, ring.LogAverageT, 0};
    plot.Rings.push_back(ring);
  }
  if (lonely > 0 && plot.PhotosUsed > 0)
    warnings.push_back({0, std::to_string(lonely) + (lonely == 1 ? " ring has" : " rings have") + " one " +
                               (plot.Files ? "file" : "photo") +
                               ": no spread across members there (held fixed in the interval)"});
  return true;
}

void FitLogAverage(PlotResult& plot, const TMeasurementTable& geometric, bool geometricOk,
                   const AnalysisOptions& analysis) {
  if (!geometricOk) {
    plot.LogAverage.Why = "a cell or record is not above 0";
    return;
  }
  AnalysisOptions options = analysis;
  // Only the fitted triple and the LAI are kept from this second analysis, so it makes no draws
  // and reports no progress.
  options.Draws = 0;
  options.Progress = nullptr;
  const CanopyReport report = AnalyseCanopy(geometric, options);
  if (!report.Triple) {
    plot.LogAverage.Why = report.Error.value_or("no result");
    return;
  }
  plot.LogAverage.Triple = report.Triple;
  if (report.MillerLAI.Value) plot.LogAverage.MillerLAI = report.MillerLAI.Value;
}

}  // namespace

PhotoRingValues PhotoRingMeans(const photo::PhotoResult& result) {
  // A photo's ring mean is its own record's T (the mean of its used
  // segments); the log-average takes the used cells' T, empty-cell values
  // given.
  PhotoRingValues values;
  const std::size_t rings = result.Rings.size();
  const std::size_t segments = static_cast<std::size_t>(result.Segments);
  values.Means.resize(rings);
  values.Cells.resize(rings);
  for (std::size_t r = 0; r < rings; ++r) {
    for (std::size_t s = 0; s < segments; ++s) {
      // Cells lie ring after ring: with 8 segments, segment 3 of ring 2 is cell 19, all counted
      // from 0.
      const std::size_t cell = r * segments + s;
      if (cell < result.CellValues.size() && cell < result.CellUsed.size() && result.CellUsed[cell])
        values.Cells[r].push_back(result.CellValues[cell]);
    }
    // The recorded mean is preferred; without one the used cells are averaged. The 0.0 for a ring
    // without cells is a filler that PoolPhotos skips, as it tests Cells first.
    if (r < result.RingMeans.size() && result.RingMeans[r].Gap.Count > 0)
      values.Means[r] = result.RingMeans[r].Gap.Mean;
    else
      values.Means[r] = values.Cells[r].empty() ? 0.0 : Mean(values.Cells[r]);
  }
  return values;
}

void PoolPlot(const std::string& name, bool files, std::vector<std::string> memberNames,
              std::vector<PipelineOutcome> members, const PipelineOptions& options, PipelineOutcome& outcome,
              std::vector<MemberInfo> info) {
  auto plot = std::make_shared<PlotResult>();
  // The sizes must be compared before members is moved from below. A list of another length is
  // dropped whole, since its entries could not be matched to members.
  if (info.size() == members.size()) plot->Info = std::move(info);
  plot->Name = name;
  plot->MemberNames = std::move(memberNames);
  plot->Members = std::move(members);
  plot->Used.assign(plot->Members.size(), false);
  plot->Files = files;
  std::vector<ReaderWarning> warnings;
  std::vector<RingLimit> limits;
  std::vector<RingPool> pools =
      plot->Files ? PoolFiles(*plot, warnings) : PoolPhotos(*plot, warnings, limits);
  // The members' decoding aids are of no use once pooled.
  for (PipelineOutcome& member : plot->Members)
    if (member.Photo) {
      // Swapping with a temporary releases the memory, where clear would keep the capacity for as
      // long as the plot lives.
      std::vector<std::uint32_t>().swap(member.Photo->Histograms);
      std::vector<std::uint8_t>().swap(member.Photo->BinOfCode);
    }

  outcome.Records = 0;
  ClearMeasurements(outcome.Table);
  // Each way out of this function from here on calls this once. It puts the pooling warnings ahead
  // of those the pipeline adds, and it sets Plot even on failure, so a report can still show the
  // members. The capture by reference also brings in warnings that MakeTables adds later.
  const auto finish = [&] {
    outcome.Notes.insert(outcome.Notes.begin(), warnings.begin(), warnings.end());
    outcome.Warnings.insert(outcome.Warnings.begin(), warnings.begin(), warnings.end());
    outcome.Plot = plot;
  };
  if (plot->PhotosUsed == 0) {
    outcome.Error = PipelineError::NoResult;
    outcome.Message =
        "no usable " + std::string(plot->Files ? "file" : "photo") + " in plot " + QuoteName(name);
    finish();
    return;
  }
  TMeasurementTable means, geometric;
  bool geometricOk = true;
  if (!MakeTables(*plot, pools, warnings, means, geometric, geometricOk, outcome)) {
    finish();
    return;
  }
  PipelineOptions pooled = options;
  // For a plot of files the limits are empty, as only PoolPhotos fills them.
  pooled.Analysis.RingLimits = limits;
  // The table's third column holds standard errors of the ring means, so the analysis must not
  // read them as standard deviations.
  pooled.Analysis.ThirdColumn = SdKind::Se;
  pooled.Questions = nullptr;
  // The pooled means are analysed as an ordinary table source, which gives the plot the same kind
  // of result as a single file.
  RunPipeline(MeasurementSource::Table(means, {}, name), pooled, outcome);
  if (options.Stage != PipelineStage::Read) {
    // This fit is called directly and not through RunPipeline, so it has to set up its own
    // arithmetic for the length of the block.
    const ExtendedArithmeticScope scope;
    try {
      FitLogAverage(*plot, geometric, geometricOk, pooled.Analysis);
    } catch (const std::exception& e) {
      // A failure here costs only the log-average; the main result in outcome stays as it is.
      plot->LogAverage.Why = e.what();
    }
    // Both LAI values must exist and the divisor must be above 0. An LAI of 2.4 from the ring
    // means over 3.0 from the log-average gives an Omega of 0.8.
    if (outcome.Report && outcome.Report->MillerLAI.Value && plot->LogAverage.MillerLAI &&
        *plot->LogAverage.MillerLAI > 0)
      plot->Omega = *outcome.Report->MillerLAI.Value / *plot->LogAverage.MillerLAI;
  }
  finish();
}

void RunPlot(const MeasurementSource& source, const PipelineOptions& options, PipelineOutcome& outcome) {
  outcome.Records = 0;
  ClearMeasurements(outcome.Table);
  // The empty case has to end here, because both all_of tests below are true for an empty list.
  if (!source.plot || source.plot->Sources.empty()) {
    outcome.Error = PipelineError::Usage;
    outcome.Message = "plot " + QuoteName(source.name) + " has no photo";
    return;
  }
  const std::vector<MeasurementSource>& sources = source.plot->Sources;
  const bool photos = std::all_of(sources.begin(), sources.end(),
                                  [](const MeasurementSource& s) { return IsPhotoKind(s.kind); });
  const bool files = std::all_of(sources.begin(), sources.end(),
                                 [](const MeasurementSource& s) { return IsFileKind(s.kind); });
  if (!photos && !files) {
    outcome.Error = PipelineError::Usage;
    outcome.Message = "plot " + QuoteName(source.name) +
                      " mixes photos and measurement files (or holds another kind of source); a plot is "
                      "one or the other";
    return;
  }
  std::vector<std::string> names;
  for (const MeasurementSource& member : sources) names.push_back(member.name);
  // Sized in advance, so that each outcome lands at its source's index and stays in line with
  // names.
  std::vector<PipelineOutcome> members(sources.size());
  PipelineOptions memberOptions = options;
  // The members' own interval; the plot's is drawn once they are pooled.
  memberOptions.Questions = nullptr;
  try {
    // One thread or one member needs no workers, so the members run in turn on the calling thread.
    if (source.plot->Threads == 1 || sources.size() == 1) {
      for (std::size_t i = 0; i < sources.size(); ++i) {
        RunPipeline(sources[i], memberOptions, members[i]);
        if (source.plot->MemberDone) source.plot->MemberDone();
      }
    } else {
      RunPipelines(
          sources.size(), [&sources](std::size_t i) { return sources[i]; }, memberOptions,
          [&](std::size_t i, PipelineOutcome& member) {
            // Moved out during the call, because the runner takes its outcome back afterwards and
            // uses it again for a later source.
            members[i] = std::move(member);
            if (source.plot->MemberDone) source.plot->MemberDone();
            return true;
          },
          source.plot->Threads);
    }
    PoolPlot(source.name, files, std::move(names), std::move(members), options, outcome, source.plot->Info);
  } catch (...) {
    // An exception from running or pooling the members is handed over together with the plot's
    // outcome.
    TakeException(outcome);
  }
}

MeasurementSource MeasurementSource::Plot(std::string name, std::vector<MeasurementSource> members,
                                          unsigned threads) {
  MeasurementSource source;
  source.kind = Kind::Plot;
  source.name = std::move(name);
  // The member list is held through a shared pointer, so copies of the source share one list
  // instead of duplicating the members.
  auto plot = std::make_shared<PlotMembers>();
  plot->Sources = std::move(members);
  plot->Threads = threads;
  source.plot = std::move(plot);
  return source;
}

}  // namespace duroridu
