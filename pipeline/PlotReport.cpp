/*
 * Turns a pooled plot outcome into the figures its report shows and into the text of a measurement
 * file. PlotSubjectOf copies the pooled results into the caller's ReportPlot and returns a subject
 * that points into it, and PlotJson builds its object from that subject. Cover is worked out from
 * the ring means, and the settings the used photos share go into both outputs. The plot's Used
 * flags run parallel to Members and decide which members count.
 */
#include "pipeline/PlotReport.h"

#include <cmath>

#include "analysis/ReportJson.h"
#include "input/MeasurementReader.h"
#include "pipeline/PhotoReport.h"
#include "util/NumberText.h"

namespace duroridu {

using nlohmann::json;

std::optional<light::CoverResult> PlotCover(const PlotResult& plot) {
  // Cover needs ring limits, which a plot of files does not have.
  if (plot.Files || plot.Rings.empty()) return std::nullopt;
  std::optional<photo::PhotoSettings> first;
  bool sameSun = true;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    if (m >= plot.Used.size() || !plot.Used[m] || !plot.Members[m].Photo) continue;
    const photo::PhotoSettings& settings = plot.Members[m].Photo->Settings;
    // The first used photo sets the solar zenith to match: zeniths of 30, 30 and 45 turn sameSun
    // false at the third photo. solarZenith then keeps its default, while fcoverAngle still comes
    // from the first.
    if (!first)
      first = settings;
    else if (settings.SolarZenith != first->SolarZenith)
      sameSun = false;
  }
  light::CoverSettings settings;
  if (first) {
    settings.fcoverAngle = first->FcoverAngle;
    if (sameSun) settings.solarZenith = first->SolarZenith;
  }
  std::vector<light::RingMean> rings;
  bool spread = true;
  for (const PlotRing& ring : plot.Rings) {
    // The middle angle comes from the limits, so a ring from 10 to 20 enters at 15 whatever its
    // Angle is. A missing SE enters as 0, which is why spread is tracked beside it.
    rings.push_back({ring.From, ring.To, (ring.From + ring.To) / 2, ring.MeanT, ring.Se.value_or(0)});
    // One ring without an SE is enough to drop the errors and intervals of all three figures
    // below.
    spread = spread && ring.Se;
  }
  light::CoverResult cover = light::ComputeCover(rings, settings);
  // One photo gives no spread across photos: the figures stand alone.
  if (!spread)
    for (light::CoverFigure* figure : {&cover.fcover, &cover.fipar, &cover.faparWhite})
      figure->se = figure->low = figure->high = std::nullopt;
  return cover;
}

namespace {

// X, LAI and MLA of an outcome with a result.
std::optional<std::array<double, 3>> TripleOf(const PipelineOutcome& outcome) {
  if (!outcome.Ok() || !outcome.Triple) return std::nullopt;
  return std::array<double, 3>{outcome.Triple->X, outcome.Triple->LAI, outcome.Triple->MLA};
}

}  // namespace

ReportSubject PlotSubjectOf(const std::string& name, const PipelineOutcome& outcome, ReportPlot& plot) {
  plot.Name = name;
  plot.Triple = TripleOf(outcome);
  // A plot's outcome has no photo of its own: Photo holds its cover alone.
  ReportSubject subject = ReportSubjectOf(name, outcome, false, plot.Cover);
  // The pointer is cleared here and set to plot.Cover at the end only when there is a cover to
  // show.
  subject.Photo = nullptr;
  subject.Plot = &plot;
  const PlotResult* result = outcome.Plot.get();
  if (result == nullptr) return subject;
  plot.PhotosUsed = result->PhotosUsed;
  plot.Settings = SharedPhotoSettings(*result);
  // Sized once: each member's subject points to the member.
  plot.Members = std::vector<ReportPlotMember>(result->Members.size());
  for (std::size_t m = 0; m < result->Members.size(); ++m) {
    const PipelineOutcome& member = result->Members[m];
    ReportPlotMember& shown = plot.Members[m];
    shown.Subject = ReportSubjectOf(result->MemberNames[m], member, !result->Files, shown.Photo);
    // The member's subject points into the caller's plot, so plot must stay in place and
    // plot.Members must not grow while a subject is in use.
    shown.Subject.Plot = &plot;
    shown.Subject.Member = &shown;
    shown.Used = m < result->Used.size() && result->Used[m];
    shown.Triple = TripleOf(member);
    // PoolPlot keeps Info only when it has one entry per member, so without a manifest Listed
    // keeps its default.
    if (m < result->Info.size()) {
      const MemberInfo& info = result->Info[m];
      shown.Listed = true;
      shown.Line = info.Line;
      shown.Fields = info.Fields;
      // The manifest names an option by the photo option's own name.
      for (const auto& [key, value] : info.Options)
        if (const photo::PhotoOption* option = photo::FindPhotoOption(key))
          shown.Options.emplace_back(option->Name, value);
    }
  }
  for (const PlotRing& ring : result->Rings) {
    ReportPlotRing& shown = plot.Rings.emplace_back();
    shown.Angle = ring.Angle;
    // Files give angles without ring limits, so From and To are left unset for them.
    if (!result->Files) {
      shown.From = ring.From;
      shown.To = ring.To;
    }
    shown.MeanT = ring.MeanT;
    shown.Se = ring.Se;
    // A value not above 0 means the ring has no geometric mean, as when one of its cells is 0.
    if (ring.LogAverageT > 0) shown.LogAverageT = ring.LogAverageT;
    shown.Photos = ring.Photos;
    shown.Cells = ring.Cells;
  }
  if (const std::optional<TResultTriple>& t = result->LogAverage.Triple) {
    plot.LogAverage = std::array<double, 3>{t->X, t->LAI, t->MLA};
    plot.LogAverageLaiLX = result->LogAverage.MillerLAI;
  }
  plot.Omega = result->Omega;
  if (const std::optional<light::CoverResult> cover = PlotCover(*result)) {
    SetReportCover(plot.Cover, *cover);
    subject.Photo = &plot.Cover;
  }
  return subject;
}

json PlotJson(const std::string& name, const PipelineOutcome& outcome) {
  // The subject points into this local, which lives until the object is built.
  ReportPlot plot;
  return ReportObjectJson(PlotSubjectOf(name, outcome, plot), ReportPlace::Plot);
}

std::string SharedPhotoSettings(const PlotResult& plot) {
  std::optional<std::string> shared;
  for (std::size_t m = 0; m < plot.Members.size(); ++m) {
    if (!plot.Used[m] || !plot.Members[m].Photo) continue;
    const std::string settings = photo::DescribePhotoSettings(plot.Members[m].Photo->Settings);
    // One photo that differs settles it; on the empty result PlotMeasurementFileText describes
    // each photo's settings separately.
    if (shared && *shared != settings) return {};
    shared = settings;
  }
  return shared.value_or(std::string());
}

std::string PlotMeasurementFileText(const std::string& name, const PipelineOutcome& outcome) {
  const PlotResult* plot = outcome.Plot.get();
  if (!plot || plot->Rings.empty()) return {};
  std::string text = "Angle T SE: plot " + name + ", ring means of " + std::to_string(plot->PhotosUsed) +
                     " " + (plot->Files ? "files" : "photos") + ", SE across them (sd_kind se), " +
                     ProgramVersion();
  // How each member was made, on the same line: a second header line would
  // be a question to the reader.
  const std::string shared = SharedPhotoSettings(*plot);
  if (!shared.empty()) text += "; settings: " + shared;
  for (std::size_t m = 0; m < plot->Members.size(); ++m) {
    if (!plot->Used[m]) continue;
    text += "; " + plot->MemberNames[m];
    // A file member has no photo and is listed by its name alone.
    const photo::PhotoResult* p = plot->Members[m].Photo ? &*plot->Members[m].Photo : nullptr;
    if (!p) continue;
    text += ": circle=" + FormatGeneral(p->Mask.X, '.') + "," + FormatGeneral(p->Mask.Y, '.') + "," +
            FormatGeneral(p->Mask.Radius, '.') + " threshold-value=";
    // Thresholds of 120 and 131 are written as 120,131.
    for (std::size_t i = 0; i < p->Thresholds.size(); ++i)
      text += (i ? "," : "") + std::to_string(p->Thresholds[i]);
    if (shared.empty()) text += " " + photo::DescribePhotoSettings(p->Settings);
  }
  text = HeaderLineText(text) + "\n";
  for (const PlotRing& ring : plot->Rings)
    text += FormatGeneral(ring.Angle, '.') + " " + FormatGeneral(ring.MeanT, '.') + " " +
            FormatGeneral(ring.Se.value_or(0), '.') + "\n";
  return text;
}

}  // namespace duroridu
