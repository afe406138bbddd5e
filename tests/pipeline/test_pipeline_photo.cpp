// A photograph through the one pipeline: its cells become the table, the
// same analysis runs on them, and its rings are weighed by their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "model/CanopyInversion.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/Pipeline.h"

namespace duroridu {
namespace {

const std::string kPhoto = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

PipelineOptions Analyse() {
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  options.Analysis.Draws = 0;
  return options;
}

TEST(PipelinePhoto, CellsBecomeTheTableAndTheTripleIsTheInversions) {
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::Photo(kPhoto, {}, "fisheye.jpg"), Analyse());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  ASSERT_TRUE(outcome.Photo);
  EXPECT_EQ(outcome.Photo->Name, "fisheye.jpg");
  EXPECT_EQ(outcome.Records, 5);
  EXPECT_EQ(outcome.Table.MeasurementCount, 5);
  // The triple is exactly the inversion of the photo's own table.
  const TInversionOutcome inversion = InvertCanopy(outcome.Photo->Table);
  ASSERT_TRUE(inversion.Result);
  EXPECT_TRUE(SameBits(outcome.Triple->X, inversion.Result->X));
  EXPECT_TRUE(SameBits(outcome.Triple->LAI, inversion.Result->LAI));
  EXPECT_TRUE(SameBits(outcome.Triple->MLA, inversion.Result->MLA));
  EXPECT_EQ(outcome.Report->Weights, RingWeights::Limits);

  // The same cells as a plain table: the same triple.
  const PipelineOutcome fromTable = RunPipeline(MeasurementSource::Table(outcome.Table), Analyse());
  EXPECT_TRUE(SameBits(fromTable.Triple->LAI, outcome.Triple->LAI));
  // A plain table knows no limits: the default rings (centres 7.5 to 67.5°)
  // lie within 1° of the analyser's and take its weights.
  EXPECT_EQ(fromTable.Report->Weights, RingWeights::Current);
}

// A photo analysed already (the window's "Use for calculation") runs as the
// photo itself does: the same table, warnings, ring limits and figures.
TEST(PipelinePhoto, AnAnalysedPhotoGivesThePhotosFigures) {
  photo::PhotoSettings settings;
  photo::SetPhotoOption(settings, "rings", "4");
  PipelineOptions options = Analyse();
  options.Analysis.Draws = 50;
  const PipelineOutcome direct = RunPipeline(MeasurementSource::Photo(kPhoto, settings, "a.jpg"), options);
  ASSERT_TRUE(direct.Ok()) << direct.Message;
  const PipelineOutcome analysed =
      RunPipeline(MeasurementSource::AnalysedPhoto(*direct.Photo, "a.jpg"), options);
  ASSERT_TRUE(analysed.Ok()) << analysed.Message;
  EXPECT_EQ(PhotoOutcomeJson("a.jpg", analysed).dump(), PhotoOutcomeJson("a.jpg", direct).dump());
  ASSERT_TRUE(analysed.Report->MillerLAI.Value && direct.Report->MillerLAI.Value);
  EXPECT_TRUE(SameBits(*analysed.Report->MillerLAI.Value, *direct.Report->MillerLAI.Value));
  EXPECT_EQ(analysed.Report->Weights, RingWeights::Limits);

  // The inversion alone: the plain table's triple.
  options.Stage = PipelineStage::Invert;
  const PipelineOutcome inverted =
      RunPipeline(MeasurementSource::AnalysedPhoto(*direct.Photo, "a.jpg"), options);
  ASSERT_TRUE(inverted.Ok()) << inverted.Message;
  EXPECT_TRUE(SameBits(inverted.Triple->LAI, InvertCanopy(direct.Photo->Table).Result->LAI));
}

TEST(PipelinePhoto, RingWeightsFromTheRingLimits) {
  // Rings 0-30, 30-60 and 60-75: Miller sin θ·Δθ and DIFN sin θ·cos θ·Δθ of
  // each ring, normalised.
  photo::PhotoSettings settings;
  photo::SetPhotoOption(settings, "rings", "3");
  photo::SetPhotoOption(settings, "to", "90");
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::Photo(kPhoto, settings), Analyse());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  ASSERT_EQ(outcome.Report->Rings.size(), 3u);
  const double pi = std::acos(-1.0);
  double w[3], sum = 0;
  for (int i = 0; i < 3; ++i) sum += w[i] = std::sin((15.0 + 30.0 * i) * pi / 180) * 30.0;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(outcome.Report->Rings[i].Weight, w[i] / sum, 1e-12) << i;

  // The analyser's rings take the analyser's published weights.
  photo::PhotoSettings analyser;
  photo::SetPhotoOption(analyser, "rings", "analyser");
  const PipelineOutcome standard = RunPipeline(MeasurementSource::Photo(kPhoto, analyser), Analyse());
  ASSERT_TRUE(standard.Ok()) << standard.Message;
  EXPECT_EQ(standard.Report->Weights, RingWeights::Current);
  EXPECT_NEAR(standard.Report->Rings[0].Weight, 0.041, 1e-12);
}

TEST(PipelinePhoto, FailuresHaveTheirKindAndNoPhotoResult) {
  photo::PhotoSettings tooMany;
  tooMany.Rings = 91;
  tooMany.Segments = 8;
  const std::string notAnImage = std::string(DURORIDU_EXAMPLES) + "/maize.txt";
  struct Case {
    MeasurementSource source;
    PipelineError error;
    const char* start;
  };
  const Case cases[] = {
      {MeasurementSource::Photo("/no/such/photo.jpg", {}), PipelineError::Read, "No such file"},
      {MeasurementSource::Photo(DURORIDU_EXAMPLES, {}), PipelineError::Read, "Is a directory"},
      {MeasurementSource::Photo(notAnImage, {}), PipelineError::Data, "not an image"},
      {MeasurementSource::Photo(kPhoto, tooMany), PipelineError::Usage, ""},
  };
  for (const Case& c : cases) {
    const PipelineOutcome outcome = RunPipeline(c.source, Analyse());
    EXPECT_EQ(outcome.Error, c.error) << outcome.Message;
    EXPECT_EQ(outcome.Message.rfind(c.start, 0), 0u) << outcome.Message;
    EXPECT_FALSE(outcome.Photo);
    EXPECT_FALSE(outcome.Triple);
    EXPECT_EQ(PhotoOutcomeJson("x", outcome)["photo"], nullptr);
  }
  EXPECT_EQ(RunPipeline(MeasurementSource::Photo("/no/such/photo.jpg", {}), Analyse()).SystemError, ENOENT);
  EXPECT_EQ(RunPipeline(MeasurementSource::Photo(DURORIDU_EXAMPLES, {}), Analyse()).SystemError, EISDIR);
}

TEST(PipelinePhoto, JsonCarriesThePhotoAndTheGapFractions) {
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::Photo(kPhoto, {}), Analyse());
  const nlohmann::json json = PhotoOutcomeJson("p.jpg", outcome);
  EXPECT_EQ(json["file"], "p.jpg");
  EXPECT_EQ(json["photo"]["width"], 800);
  EXPECT_EQ(json["photo"]["mask"]["how"], "centre");
  EXPECT_EQ(json["photo"]["threshold"]["method"], "otsu");
  EXPECT_TRUE(json["photo"]["threshold"]["value"].is_number());
  EXPECT_EQ(json["gap_fractions"]["angles"].size(), 5u);
  EXPECT_EQ(json["gap_fractions"]["values"][4].size(), 8u);
  EXPECT_EQ(json["gap_fractions"]["pixels"][4][7], outcome.Photo->Pixels[39]);
  EXPECT_EQ(json["miller_weights"], "limits");

  photo::PhotoSettings zonal;
  zonal.Zonal = true;
  const nlohmann::json four =
      PhotoOutcomeJson("p", RunPipeline(MeasurementSource::Photo(kPhoto, zonal), Analyse()));
  EXPECT_EQ(four["photo"]["threshold"]["value"].size(), 4u);
}

// The ring records carry the SE of their means, so the interval and the
// weighted fit follow from it; the clumping index still sees the cells
// (its LAI LX from the rings' mean ln T), and JSON carries the log-average
// fit and the cells' coverage.
TEST(PipelinePhoto, RingRecordsCarryTheirSpreadAndTheClumpingSeesTheCells) {
  PipelineOptions options = Analyse();
  options.Analysis.Draws = 200;
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::Photo(kPhoto, {}), options);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  const CanopyReport& report = *outcome.Report;
  EXPECT_EQ(report.ThirdColumn, SdKind::Se);
  ASSERT_TRUE(report.Uncertainty.Value) << report.Uncertainty.Why;
  const Interval& interval = *report.Uncertainty.Value;
  // A spread between segments, not between pixels: far wider than 1%.
  EXPECT_GT(interval.LAI[1] - interval.LAI[0], 0.05 * outcome.Triple->LAI);
  ASSERT_TRUE(report.Omega.Value) << report.Omega.Why;
  const photo::PhotoResult& p = *outcome.Photo;
  double lx = 0;
  for (std::size_t i = 0; i < report.Rings.size(); ++i) {
    EXPECT_EQ(report.Rings[i].Readings, 8);
    lx +=
        2 * report.Rings[i].Weight * -p.RingMeans[i].MeanLogT * std::cos(report.Rings[i].Angle * M_PI / 180);
  }
  EXPECT_NEAR(report.Omega.Value->LAILX, lx, 1e-12);
  EXPECT_LT(report.Omega.Value->Omega, 1);  // the cells differ within their rings

  const nlohmann::json json = PhotoOutcomeJson("p.jpg", outcome);
  EXPECT_EQ(json["log_average"]["lai"], p.LogAverage->LAI);
  EXPECT_EQ(json["log_average"]["x"], p.LogAverage->X);
  EXPECT_EQ(json["gap_fractions"]["coverage"].size(), 5u);
  EXPECT_EQ(json["gap_fractions"]["coverage"][0].size(), 8u);
  EXPECT_EQ(json["sd_kind"], "se");
  EXPECT_EQ(PhotoOutcomeJson(
                "x", RunPipeline(MeasurementSource::Photo("/no/such.jpg", {}), options))["log_average"],
            nullptr);
}

// Views beyond 89 degrees warn for a photo as for a file.
TEST(PipelinePhoto, ViewsBeyond89DegreesWarn) {
  photo::PhotoSettings wide;
  photo::SetPhotoOption(wide, "max-angle", "110");
  photo::SetPhotoOption(wide, "to", "110");
  photo::SetPhotoOption(wide, "rings", "4");
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::Photo(kPhoto, wide), Analyse());
  ASSERT_TRUE(outcome.Photo) << outcome.Message;
  EXPECT_TRUE(std::any_of(outcome.Warnings.begin(), outcome.Warnings.end(), [](const ReaderWarning& w) {
    return w.Text == "view angle 96.25 is outside [0, 89] degrees";
  }));
}

// The cover figures of a photo come from its rings' limits and measured
// gap fractions with its own fcover-angle and solar-zenith; a cell without
// a pixel is left out of its ring, and without a sun FIPAR is null.
TEST(PipelinePhoto, CoverFromTheRingsAndTheSettingsOfThePhoto) {
  photo::PhotoResult result;
  result.Segments = 2;
  result.Rings = {{0, 10}, {10, 20}, {20, 30}};
  result.GapFractions = {0.2, std::nan(""), 0.4, 0.6, 0.5, 0.5};
  result.Pixels = {9, 0, 9, 9, 9, 9};
  result.Settings.Segments = 2;
  result.Settings.FcoverAngle = 10;
  result.Settings.SolarZenith = 15;  // the second ring's centre

  const nlohmann::json photo = PhotoJson(result)["photo"];
  EXPECT_DOUBLE_EQ(photo["fcover"].get<double>(), 0.8);  // ring 1 alone, its empty cell left out
  EXPECT_EQ(photo["fcover_se"], 0.0);                    // one cell: no spread
  EXPECT_DOUBLE_EQ(photo["fipar"].get<double>(), 0.5);
  EXPECT_NEAR(photo["fipar_se"].get<double>(), 0.1, 1e-15);  // 0.4 and 0.6: s = 0.1 sqrt 2
  EXPECT_NEAR(photo["fipar_low"].get<double>(), 0.5 - 1.96 * 0.1, 1e-15);
  const auto band = [](double from, double to) {
    constexpr double kDegree = 3.14159265358979323846 / 180;
    const double s1 = std::sin(from * kDegree), s2 = std::sin(to * kDegree);
    return s2 * s2 - s1 * s1;
  };
  const double v1 = band(0, 10), v2 = band(10, 20), v3 = band(20, 30);
  EXPECT_NEAR(photo["fapar_white"].get<double>(), 1 - (0.2 * v1 + 0.5 * v2 + 0.5 * v3) / (v1 + v2 + v3),
              1e-15);
  EXPECT_EQ(photo["solar_zenith"], 15.0);
  EXPECT_EQ(photo["fcover_angle"], 10.0);

  result.Settings.SolarZenith.reset();
  result.Settings.FcoverAngle = 20;
  const nlohmann::json noSun = PhotoJson(result)["photo"];
  for (const char* key : {"fipar", "fipar_se", "fipar_low", "fipar_high", "solar_zenith"})
    EXPECT_TRUE(noSun[key].is_null()) << key;
  EXPECT_GT(noSun["fcover_se"].get<double>(), 0);  // ring 2's spread counts now
}

}  // namespace
}  // namespace duroridu
