// A plot's measurement file says on its one header line how every photo was
// made (settings, circle, threshold, program), and the reader still skips
// that line whole and asks nothing, whatever the names hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "photo/SyntheticPhoto.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PlotReport.h"
#include "pipeline/PlotSource.h"
#include "tests/support/FakeQuestions.h"

namespace duroridu {
namespace {

photo::ChannelPlane Rendered(unsigned randomState) {
  photo::SyntheticScene scene;
  scene.Width = 240;
  scene.Height = 180;
  scene.RandomState = randomState;
  scene.Supersampling = 1;
  const photo::SyntheticPhoto rendered = photo::RenderSyntheticPhoto(scene);
  std::vector<std::uint8_t> rgb(rendered.Rgb.begin(), rendered.Rgb.end());
  return photo::PlaneFromPixels(rgb.data(), rendered.Width, rendered.Height, 3, photo::Channel::Blue);
}

// The records a file of `text` gives, with the reader's every question
// and warning.
struct ReadBack {
  TMeasurementTable table;
  ScriptedQuestions questions;
};
void Read(const std::string& text, ReadBack& back) {
  MeasurementFile file = MeasurementFile::FromBytes(text);
  ReadMeasurements(file, back.questions, back.table);
}

TEST(PlotMeasurementFile, HeaderTellsHowEachPhotoWasMadeAndReadsAsOneLine) {
  const photo::ChannelPlane a = Rendered(3), b = Rendered(5);
  photo::PhotoSettings settings;
  photo::SetPhotoOption(settings, "segments", "4");
  // Names holding what would end the line, the data or the text.
  const std::string nul("p\0.jpg", 6);
  const std::vector<std::pair<std::string, std::string>> names = {{"plain", "one.jpg"},
                                                                  {"line feed", "two\nthree.jpg"},
                                                                  {"carriage return", "two\rthree.jpg"},
                                                                  {"end of data", "two\x1Athree.jpg"},
                                                                  {"NUL", nul}};
  for (const auto& [what, name] : names) {
    SCOPED_TRACE(what);
    PipelineOptions options;
    options.Stage = PipelineStage::Analyse;
    options.Analysis.Draws = 0;
    const PipelineOutcome plot = RunPipeline(
        MeasurementSource::Plot("plot " + name, {MeasurementSource::PhotoPlane(a, settings, name),
                                                 MeasurementSource::PhotoPlane(b, settings, "b.jpg")}),
        options);
    ASSERT_TRUE(plot.Ok()) << plot.Message;
    const std::string text = PlotMeasurementFileText("plot " + name, plot);
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_NE(header.find(ProgramVersion()), std::string::npos) << header;
    EXPECT_NE(header.find("settings: " + photo::DescribePhotoSettings(settings)), std::string::npos)
        << header;
    for (const PipelineOutcome& member : plot.Plot->Members) {
      const std::string threshold = "threshold-value=" + std::to_string(member.Photo->Thresholds.front());
      EXPECT_NE(header.find(threshold), std::string::npos) << header;
    }
    EXPECT_NE(header.find("b.jpg: circle="), std::string::npos) << header;

    ReadBack back;
    Read(text, back);
    EXPECT_EQ(back.questions.calls, std::vector<std::string>{"skip@1"});
    EXPECT_TRUE(back.questions.warnings.empty());
    ASSERT_EQ(back.table.MeasurementCount, plot.Table.MeasurementCount);
    for (int slot = 1; slot <= plot.Table.MeasurementCount; ++slot) {
      EXPECT_EQ(back.table[slot].Angle, plot.Table[slot].Angle);
      EXPECT_EQ(back.table[slot].Transmittance, plot.Table[slot].Transmittance);
      EXPECT_EQ(back.table[slot].Extra, plot.Table[slot].Extra);
    }
  }
}

// Photos analysed with other settings each carry their own.
TEST(PlotMeasurementFile, PhotosOfOtherSettingsEachCarryTheirOwn) {
  const photo::ChannelPlane a = Rendered(3);
  photo::PhotoSettings gamma;
  photo::SetPhotoOption(gamma, "gamma", "2");
  PipelineOptions options;
  const PipelineOutcome plot =
      RunPipeline(MeasurementSource::Plot("p", {MeasurementSource::PhotoPlane(a, {}, "a.jpg"),
                                                MeasurementSource::PhotoPlane(a, gamma, "g.jpg")}),
                  options);
  ASSERT_TRUE(plot.Ok()) << plot.Message;
  EXPECT_EQ(SharedPhotoSettings(*plot.Plot), "");
  const std::string text = PlotMeasurementFileText("p", plot);
  const std::string header = text.substr(0, text.find('\n'));
  EXPECT_EQ(header.find("settings: "), std::string::npos) << header;
  EXPECT_NE(header.find(photo::DescribePhotoSettings(gamma)), std::string::npos) << header;
  EXPECT_NE(header.find(photo::DescribePhotoSettings({})), std::string::npos) << header;
}

}  // namespace
}  // namespace duroridu
