// A plot: several photos or files pooled into one estimate, checked against
// tables written by hand from the members' own figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/CanopyInversion.h"
#include "photo/SyntheticPhoto.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"

namespace duroridu {
namespace {

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

PipelineOptions Analyse(int draws = 0) {
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  options.Analysis.Draws = draws;
  return options;
}

// A rendered photo of known cells as an 8-bit RGB plane.
photo::ChannelPlane Rendered(unsigned randomState, int width = 320, int height = 240) {
  photo::SyntheticScene scene;
  scene.Width = width;
  scene.Height = height;
  scene.RandomState = randomState;
  scene.Supersampling = 1;
  const photo::SyntheticPhoto rendered = photo::RenderSyntheticPhoto(scene);
  std::vector<std::uint8_t> rgb(rendered.Rgb.begin(), rendered.Rgb.end());
  return photo::PlaneFromPixels(rgb.data(), rendered.Width, rendered.Height, 3, photo::Channel::Blue);
}

// The file's parse of a number's 15-digit text, as the plot rounds.
double FileValue(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return std::strtod(text, nullptr);
}

class PlotOfPhotos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (unsigned state : {3U, 5U, 8U}) planes_.push_back(Rendered(state));
  }
  static void TearDownTestSuite() { planes_.clear(); }

  static MeasurementSource Member(std::size_t i, const photo::PhotoSettings& settings = {}) {
    return MeasurementSource::PhotoPlane(planes_[i], settings, "p" + std::to_string(i) + ".jpg");
  }
  static std::vector<MeasurementSource> Members() { return {Member(0), Member(1), Member(2)}; }

  static std::vector<photo::ChannelPlane> planes_;
};
std::vector<photo::ChannelPlane> PlotOfPhotos::planes_;

// The plot's records are the means of the photos' ring means with their SE
// across photos; its triple is the inversion of exactly that table, and the
// log-average is the inversion of the rings' geometric means over all cells.
TEST_F(PlotOfPhotos, RingRecordsAreMeansOfRingMeansWithTheirStandardError) {
  const PipelineOutcome plot = RunPipeline(MeasurementSource::Plot("A", Members()), Analyse());
  ASSERT_TRUE(plot.Ok()) << plot.Message;
  ASSERT_TRUE(plot.Plot);
  EXPECT_EQ(plot.Plot->PhotosUsed, 3);
  ASSERT_EQ(plot.Plot->Members.size(), 3U);

  TMeasurementTable byHand, logAverage;
  const int rings = 5, segments = 8;
  for (int r = 0; r < rings; ++r) {
    double sum = 0, squares = 0, logSum = 0;
    std::vector<double> means;
    for (const PipelineOutcome& member : plot.Plot->Members) {
      ASSERT_TRUE(member.Ok());
      ASSERT_TRUE(member.Photo);
      for (int s = 0; s < segments; ++s) logSum += std::log(member.Photo->CellValues[r * segments + s]);
      // The photo's own record: the mean of its segments' gap fractions.
      const double ring = member.Photo->RingMeans[r].Gap.Mean;
      means.push_back(ring);
      sum += ring;
    }
    const double mean = sum / 3;
    for (double m : means) squares += (m - mean) * (m - mean);
    const double angle = plot.Plot->Members[0].Table[r + 1].Angle;
    byHand[r + 1] = {angle, FileValue(mean), FileValue(std::sqrt(squares / 2) / std::sqrt(3.0))};
    logAverage[r + 1] = {angle, FileValue(std::exp(logSum / (3 * segments))), 0};
    const PlotRing& ring = plot.Plot->Rings[r];
    EXPECT_EQ(ring.Photos, 3);
    EXPECT_EQ(ring.Cells, 24);
    EXPECT_DOUBLE_EQ(ring.MeanT, byHand[r + 1].Transmittance);
    ASSERT_TRUE(ring.Se);
    EXPECT_NEAR(*ring.Se, byHand[r + 1].Extra, 1e-15);
  }
  byHand.MeasurementCount = logAverage.MeasurementCount = rings;
  EXPECT_EQ(plot.Table.MeasurementCount, rings);
  EXPECT_EQ(plot.Report->ThirdColumn, SdKind::Se);
  EXPECT_EQ(plot.Report->Weights, RingWeights::Limits);
  const TInversionOutcome exact = InvertCanopy(byHand);
  ASSERT_TRUE(exact.Result);
  EXPECT_TRUE(SameBits(plot.Triple->X, exact.Result->X));
  EXPECT_TRUE(SameBits(plot.Triple->LAI, exact.Result->LAI));
  const TInversionOutcome logFit = InvertCanopy(logAverage);
  ASSERT_TRUE(plot.Plot->LogAverage.Triple && logFit.Result);
  EXPECT_TRUE(SameBits(plot.Plot->LogAverage.Triple->LAI, logFit.Result->LAI));
  EXPECT_TRUE(SameBits(plot.Plot->LogAverage.Triple->X, logFit.Result->X));
  ASSERT_TRUE(plot.Plot->Omega);
  EXPECT_LE(*plot.Plot->Omega, 1.0 + 1e-12);  // Jensen: mean T >= geometric mean
  // The report's clumping index takes every photo's cells, as the
  // log-average does, not the first photo's alone.
  ASSERT_TRUE(plot.Report && plot.Report->Omega.Value && plot.Plot->LogAverage.MillerLAI);
  EXPECT_NEAR(plot.Report->Omega.Value->LAILX, *plot.Plot->LogAverage.MillerLAI, 1e-12);
}

// A photo that fails is left out with a warning naming it; without any
// usable photo the plot is an error. Photos with other rings are left out.
TEST_F(PlotOfPhotos, FailedAndForeignPhotosAreLeftOut) {
  photo::PhotoSettings fourRings;
  photo::SetPhotoOption(fourRings, "rings", "4");
  std::vector<MeasurementSource> members = Members();
  members.push_back(MeasurementSource::Photo("/nonexistent/x.jpg", {}, "x.jpg"));
  members.push_back(Member(1, fourRings));
  const PipelineOutcome plot = RunPipeline(MeasurementSource::Plot("A", members), Analyse());
  ASSERT_TRUE(plot.Ok()) << plot.Message;
  EXPECT_EQ(plot.Plot->PhotosUsed, 3);
  EXPECT_EQ(plot.Plot->Used, (std::vector<bool>{true, true, true, false, false}));
  ASSERT_GE(plot.Warnings.size(), 2U);
  EXPECT_NE(plot.Warnings[0].Text.find("x.jpg"), std::string::npos);
  EXPECT_NE(plot.Warnings[0].Text.find("left out of the plot"), std::string::npos);
  EXPECT_NE(plot.Warnings[1].Text.find("rings differ"), std::string::npos);
  // The three good photos alone give the same figures.
  const PipelineOutcome alone = RunPipeline(MeasurementSource::Plot("A", Members()), Analyse());
  EXPECT_TRUE(SameBits(plot.Triple->LAI, alone.Triple->LAI));

  const PipelineOutcome none = RunPipeline(
      MeasurementSource::Plot("B", {MeasurementSource::Photo("/nonexistent/y.jpg", {}, "y.jpg")}), Analyse());
  EXPECT_EQ(none.Error, PipelineError::NoResult);
  EXPECT_EQ(none.Message, "no usable photo in plot B");
  ASSERT_TRUE(none.Plot);
  EXPECT_EQ(none.Plot->Members.size(), 1U);

  const PipelineOutcome mixed =
      RunPipeline(MeasurementSource::Plot("C", {Member(0), MeasurementSource::File("x.txt")}), Analyse());
  EXPECT_EQ(mixed.Error, PipelineError::Usage);
  EXPECT_NE(mixed.Message.find("mixes photos and measurement files"), std::string::npos);
}

// No cap on the photos of a plot; the members on several threads give the
// figures of one thread bit for bit, the interval included.
TEST_F(PlotOfPhotos, ManyPhotosOnSeveralThreadsGiveTheFiguresOfOne) {
  std::vector<MeasurementSource> members;
  for (int i = 0; i < 50; ++i) members.push_back(Member(static_cast<std::size_t>(i % 3)));
  const PipelineOutcome one = RunPipeline(MeasurementSource::Plot("A", members, 1), Analyse(200));
  const PipelineOutcome four = RunPipeline(MeasurementSource::Plot("A", members, 4), Analyse(200));
  ASSERT_TRUE(one.Ok() && four.Ok()) << one.Message << four.Message;
  EXPECT_EQ(one.Plot->PhotosUsed, 50);
  EXPECT_TRUE(SameBits(one.Triple->LAI, four.Triple->LAI));
  ASSERT_TRUE(one.Report->Uncertainty.Value && four.Report->Uncertainty.Value);
  EXPECT_TRUE(SameBits(one.Report->Uncertainty.Value->LAI[0], four.Report->Uncertainty.Value->LAI[0]));
  // The interval reflects the spread across photos: it has a width.
  EXPECT_LT(one.Report->Uncertainty.Value->LAI[0], one.Report->Uncertainty.Value->LAI[1]);
}

// A plot's cover takes its ring means with their SE across photos; one
// photo gives no spread, photos of different suns no FIPAR, files no cover.
TEST_F(PlotOfPhotos, CoverOfThePlotTakesItsRingMeansAndTheirSpread) {
  photo::PhotoSettings sun;
  sun.FcoverAngle = 15;   // the first ring, 0-15 degrees, alone
  sun.SolarZenith = 7.5;  // its centre
  const PipelineOutcome plot =
      RunPipeline(MeasurementSource::Plot("A", {Member(0, sun), Member(1, sun), Member(2, sun)}), Analyse());
  ASSERT_TRUE(plot.Ok() && plot.Plot) << plot.Message;
  const std::optional<light::CoverResult> cover = PlotCover(*plot.Plot);
  const PlotRing& first = plot.Plot->Rings[0];
  ASSERT_TRUE(cover && cover->fcover.value && cover->fipar.value && first.Se);
  EXPECT_DOUBLE_EQ(*cover->fcover.value, 1 - first.MeanT);
  EXPECT_DOUBLE_EQ(*cover->fcover.se, *first.Se);
  EXPECT_DOUBLE_EQ(*cover->fipar.value, 1 - first.MeanT);
  const nlohmann::json json = PlotJson("A", plot);
  EXPECT_EQ(json["fcover"], *cover->fcover.value);
  EXPECT_EQ(json["solar_zenith"], 7.5);
  EXPECT_EQ(json["photos"][1]["photo"]["fcover_angle"], 15.0);

  photo::PhotoSettings otherSun = sun;
  otherSun.SolarZenith = 30;
  const PipelineOutcome mixed =
      RunPipeline(MeasurementSource::Plot("B", {Member(0, sun), Member(1, otherSun)}), Analyse());
  const std::optional<light::CoverResult> mixedCover = PlotCover(*mixed.Plot);
  ASSERT_TRUE(mixedCover);
  EXPECT_FALSE(mixedCover->fipar.value);
  EXPECT_FALSE(mixedCover->solarZenith);
  EXPECT_TRUE(mixedCover->fcover.value);

  const PipelineOutcome one = RunPipeline(MeasurementSource::Plot("C", {Member(2, sun)}), Analyse());
  const std::optional<light::CoverResult> alone = PlotCover(*one.Plot);
  ASSERT_TRUE(alone && alone->fcover.value);
  EXPECT_DOUBLE_EQ(*alone->fcover.value, 1 - one.Plot->Rings[0].MeanT);
  EXPECT_FALSE(alone->fcover.se || alone->fcover.low || alone->fcover.high);
}

// A plot's object, its members' objects and its CSV columns are rows of the
// report's table: a key written beside the table, or a row the object
// lacks, fails here; the columns keep their order, which scripts rely on.
TEST_F(PlotOfPhotos, ItsObjectAndCsvColumnsAreRowsOfTheReportTable) {
  photo::PhotoSettings sun;
  sun.SolarZenith = 30;
  const PipelineOutcome outcome = RunPipeline(
      MeasurementSource::Plot("A", {Member(0, sun), Member(1, sun), Member(2, sun)}), Analyse(20));
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  ReportPlot plot;
  const ReportSubject subject = PlotSubjectOf("A", outcome, plot);
  // The keys of the rows an object holds and shows for `s`: the report's
  // and the plot's, and for the plot itself the photo's rows AlsoInPlot.
  const auto rowKeys = [](const ReportSubject& s) {
    std::set<std::string> keys;
    for (const ReportRow& row : ReportRows()) {
      const bool held =
          row.Place == ReportPlace::Report || row.Place == ReportPlace::Plot || (row.InPlot && s.IsPlot());
      if (held && row.Tree != nullptr && (row.Outputs & kOutJson) != 0 &&
          (row.Shown == nullptr || row.Shown(s)))
        keys.insert(row.Field->Key);
    }
    return keys;
  };
  const auto keysOf = [](const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    return keys;
  };
  const nlohmann::json json = PlotJson("A", outcome);
  EXPECT_EQ(keysOf(json), rowKeys(subject));
  for (const char* key : {"plot", "photos", "photos_used", "rings", "log_average", "omega", "program",
                          "fcover", "fipar_high", "solar_zenith", "fcover_angle", "interval"})
    EXPECT_TRUE(json.contains(key)) << key;
  EXPECT_FALSE(json.contains("file"));
  EXPECT_EQ(json["solar_zenith"], 30.0);
  EXPECT_EQ(json["log_average"]["lai_lx"], *outcome.Plot->LogAverage.MillerLAI);
  EXPECT_EQ(json["rings"][0]["cells"], 24);
  ASSERT_EQ(json["photos"].size(), 3U);
  EXPECT_EQ(keysOf(json["photos"][2]), rowKeys(plot.Members[2].Subject));
  EXPECT_EQ(json["photos"][2]["file"], "p2.jpg");
  EXPECT_EQ(json["photos"][2]["used"], true);
  EXPECT_FALSE(json["photos"][2].contains("plot"));

  // The plot's first CSV columns, the same in its row and its members'.
  std::string names;
  for (const ReportColumn& column : ReportPlotColumns(true)) names += std::string(column.Column) + ",";
  EXPECT_EQ(
      names,
      "plot,photo,x,lai,mla,photos,photos_used,error,log_average_x,log_average_lai,log_average_mla,lai_lx,"
      "omega,line,threshold,mask,settings,program,");
  ASSERT_EQ(ReportPlotColumns(false).size() + 1, ReportPlotColumns(true).size());
  EXPECT_STREQ(ReportPlotColumns(false)[1].Column, "x");
  const auto cell = [](const ReportSubject& s, std::size_t column) {
    return ReportPlotColumns(true)[column].Value(s);
  };
  EXPECT_EQ(cell(subject, 1).Of, ReportCell::Kind::Empty);  // no photo in the plot's row
  EXPECT_EQ(cell(plot.Members[1].Subject, 1).Text, "p1.jpg");
  EXPECT_EQ(cell(subject, 5).Value, 3.0);  // photos
  EXPECT_EQ(cell(plot.Members[1].Subject, 5).Value, 1.0);
  EXPECT_EQ(cell(subject, 11).Value, *outcome.Plot->LogAverage.MillerLAI);
  EXPECT_EQ(cell(plot.Members[1].Subject, 11).Of, ReportCell::Kind::Empty);
  EXPECT_EQ(cell(plot.Members[1].Subject, 14).Text,
            std::to_string(outcome.Plot->Members[1].Photo->Thresholds[0]));
  EXPECT_EQ(cell(subject, 14).Of, ReportCell::Kind::Empty);
  EXPECT_EQ(cell(subject, 16).Text, SharedPhotoSettings(*outcome.Plot));
}

// Measurement files pool by angle: each file's mean at an angle, then the
// mean over files; an angle only one file has gets no SE and a warning.
TEST(PlotOfFiles, RecordsOfTheSameAnglePoolAcrossFiles) {
  TMeasurementTable a, b;
  a.MeasurementCount = 4;
  a[1] = {7, 0.20, 0};
  a[2] = {7, 0.30, 0};  // a repeated reading: file a's mean at 7 is 0.25
  a[3] = {38, 0.10, 0};
  a[4] = {68, 0.04, 0};
  b.MeasurementCount = 2;
  b[1] = {7, 0.35, 0};
  b[2] = {38, 0.14, 0};
  const PipelineOutcome plot =
      RunPipeline(MeasurementSource::Plot(
                      "F", {MeasurementSource::Table(a, {}, "a"), MeasurementSource::Table(b, {}, "b")}),
                  Analyse());
  ASSERT_TRUE(plot.Ok()) << plot.Message;
  ASSERT_EQ(plot.Plot->Rings.size(), 3U);
  EXPECT_TRUE(plot.Plot->Files);
  EXPECT_DOUBLE_EQ(plot.Plot->Rings[0].MeanT, 0.3);
  EXPECT_NEAR(*plot.Plot->Rings[0].Se, 0.05, 1e-15);
  EXPECT_EQ(plot.Plot->Rings[0].Cells, 3);
  EXPECT_NEAR(plot.Plot->Rings[0].LogAverageT, std::cbrt(0.20 * 0.30 * 0.35), 1e-14);
  EXPECT_DOUBLE_EQ(plot.Plot->Rings[1].MeanT, 0.12);
  EXPECT_EQ(plot.Plot->Rings[2].Photos, 1);
  EXPECT_FALSE(plot.Plot->Rings[2].Se);
  EXPECT_EQ(plot.Table[3].Extra, 0.0);
  bool warned = false;
  for (const ReaderWarning& w : plot.Warnings) warned |= w.Text.find("1 ring has one file") == 0;
  EXPECT_TRUE(warned);
  EXPECT_FALSE(PlotCover(*plot.Plot));
  EXPECT_TRUE(PlotJson("F", plot)["fcover"].is_null());
}

}  // namespace
}  // namespace duroridu
