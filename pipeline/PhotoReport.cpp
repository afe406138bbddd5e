#include "pipeline/PhotoReport.h"

#include "analysis/ReportJson.h"
#include "util/NumberText.h"

namespace duroridu {

namespace {

ReportCoverFigure CoverFigureOf(const light::CoverFigure& figure) {
  return {figure.value, figure.se, figure.low, figure.high};
}

}  // namespace

light::CoverResult PhotoCover(const photo::PhotoResult& result) {
  std::vector<std::pair<double, double>> limits;
  limits.reserve(result.Rings.size());
  for (const photo::RingLimits& ring : result.Rings) limits.emplace_back(ring.From, ring.To);
  light::CoverSettings settings;
  settings.fcoverAngle = result.Settings.FcoverAngle;
  settings.solarZenith = result.Settings.SolarZenith;
  return light::ComputeCover(light::RingMeans(limits, result.GapFractions, result.Segments), settings);
}

void SetReportCover(ReportPhoto& photo, const light::CoverResult& cover) {
  photo.FCover = CoverFigureOf(cover.fcover);
  photo.Fipar = CoverFigureOf(cover.fipar);
  photo.FaparWhite = CoverFigureOf(cover.faparWhite);
  photo.FcoverAngle = cover.fcoverAngle;
  photo.SolarZenith = cover.solarZenith;
}

ReportPhoto ReportPhotoOf(const photo::PhotoResult& result) {
  const photo::PhotoSettings& settings = result.Settings;
  ReportPhoto photo;
  photo.Width = result.Width;
  photo.Height = result.Height;
  photo.Channel = photo::ChannelName(settings.Of);
  photo.Gamma = settings.Gamma;
  photo.Stretch = photo::StretchText(settings);
  photo.Orientation = result.Orientation;
  photo.Facing = settings.FacingDown ? "down" : "up";
  photo.North = settings.North;
  photo.Exclude = photo::ExcludeText(settings);
  photo.Settings = photo::DescribePhotoSettings(settings);
  photo.MaskX = result.Mask.X;
  photo.MaskY = result.Mask.Y;
  photo.MaskRadius = result.Mask.Radius;
  photo.MaskHow = result.MaskHow;
  photo.Lens = settings.Lens;
  photo.MaxAngle = settings.MaxAngle;
  photo.ThresholdMethod = settings.Threshold;
  photo.Thresholds = result.Thresholds;
  photo.Openness = result.Openness;
  photo.OpennessFrom = result.OpennessFrom;
  photo.OpennessTo = result.OpennessTo;
  photo.LXG1 = result.LXG1;
  photo.LXG2 = result.LXG2;
  photo.RingAngles.reserve(result.Rings.size());
  for (const auto& ring : result.Rings) photo.RingAngles.push_back(ring.Angle);
  photo.Segments = result.Segments;
  photo.Azimuths = photo::SegmentAzimuths(settings);
  photo.GapFractions = &result.GapFractions;
  photo.Pixels = &result.Pixels;
  photo.Coverage = &result.Coverage;
  if (result.LogAverage)
    photo.LogAverage =
        std::array<double, 3>{result.LogAverage->X, result.LogAverage->LAI, result.LogAverage->MLA};
  SetReportCover(photo, PhotoCover(result));
  return photo;
}

ReportSubject ReportSubjectOf(const std::string& name, const PipelineOutcome& outcome, bool isPhoto,
                              ReportPhoto& photo) {
  ReportSubject subject;
  subject.Name = name;
  subject.Report = outcome.Report ? &*outcome.Report : nullptr;
  subject.Records = outcome.Records;
  subject.Message = outcome.Message;
  subject.Warnings = &outcome.Warnings;
  subject.IsPhoto = isPhoto;
  if (outcome.Photo) {
    photo = ReportPhotoOf(*outcome.Photo);
    subject.Photo = &photo;
  }
  return subject;
}

nlohmann::json PhotoJson(const photo::PhotoResult& result) {
  const ReportPhoto figures = ReportPhotoOf(result);
  ReportSubject subject;
  subject.IsPhoto = true;
  subject.Photo = &figures;
  nlohmann::json parts = nlohmann::json::object();
  parts[fields::kPhoto.Key] = ReportObjectJson(subject, ReportPlace::Photo);
  parts[fields::kGapFractions.Key] = ReportRowJson(subject, fields::kGapFractions);
  parts[fields::kLogAverage.Key] = ReportRowJson(subject, fields::kLogAverage);
  return parts;
}

nlohmann::json PhotoOutcomeJson(const std::string& name, const PipelineOutcome& outcome) {
  ReportPhoto photo;
  return ReportObjectJson(ReportSubjectOf(name, outcome, true, photo));
}

nlohmann::json FileOutcomeJson(const std::string& name, const PipelineOutcome& outcome) {
  return outcome.Report ? ReportJson(name, *outcome.Report, outcome.Warnings)
                        : FailedFileJson(name, outcome.Records, outcome.Message, outcome.Warnings);
}

}  // namespace duroridu
