// The report's honest figures as the front ends get them: whether X is
// determined, the cautions and warnings, the third column's kind, and the
// draws that the interval is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/CanopyAnalysis.h"
#include "analysis/NormalDraws.h"
#include "analysis/ReportJson.h"
#include "pipeline/Pipeline.h"

namespace duroridu {
namespace {

struct Record {
  double Angle;
  double T;
  double SD = 0.0;
};

TMeasurementTable Records(const std::vector<Record>& records) {
  TMeasurementTable table;
  int slot = 0;
  for (const Record& r : records) {
    ++slot;
    table[slot].Angle = r.Angle;
    table[slot].Transmittance = r.T;
    table[slot].Extra = r.SD;
  }
  table.MeasurementCount = slot;
  return table;
}

// The header promises the same draws everywhere: the first six normals of
// random state 1, computed outside the program (Python: mt19937_64 written
// out from the C++ standard's recurrence, whose first output for state 1 is
// 2469588189546311528, then the uniform and Marsaglia's polar method as the
// header gives them).
TEST(NormalDraws, FirstDrawsOfRandomStateOneArePinned) {
  NormalDraws draws(1);
  const double expected[] = {-0x1.42c3b2b722174p-5, -0x1.8c1da014dda14p-2, -0x1.fdd85e535a46ep-3,
                             0x1.5fa75918ca30dp-1,  -0x1.bfaac1719696cp-5, -0x1.971d689089fddp-1};
  for (double value : expected) EXPECT_EQ(draws.Standard(), value);
}

TEST(ReportCautions, ViewsDecideWhetherXIsDetermined) {
  struct Case {
    const char* name;
    TMeasurementTable table;
    XDetermination determination;
    const char* json;
    int views;
    bool warned;
  };
  for (const Case& c : {
           Case{"one angle", Records({{45, 0.2}}), XDetermination::NotDetermined, "no", 1, true},
           // An angle and its negative are one view.
           Case{"mirrored angle", Records({{30, 0.3}, {-30, 0.35}}), XDetermination::NotDetermined, "no", 1,
                true},
           Case{"one angle repeated", Records({{45, 0.2}, {45, 0.3}, {45, 0.25}}),
                XDetermination::NotDetermined, "no", 1, true},
           Case{"two angles", Records({{30, 0.3}, {60, 0.1}}), XDetermination::Exact, "exact", 2, false},
           Case{"five rings", Records({{7, 0.4}, {23, 0.35}, {38, 0.3}, {53, 0.2}, {68, 0.12}}),
                XDetermination::Fitted, "yes", 5, false},
       }) {
    SCOPED_TRACE(c.name);
    const CanopyReport report = AnalyseCanopy(c.table);
    ASSERT_TRUE(report.Triple);
    // The triple stays the calculation's, whatever the views.
    const TResultTriple exact = *InvertCanopy(c.table).Result;
    EXPECT_EQ(report.Triple->X, exact.X);
    EXPECT_EQ(report.Triple->LAI, exact.LAI);
    EXPECT_EQ(report.Triple->MLA, exact.MLA);
    EXPECT_EQ(report.Views.Determination, c.determination);
    EXPECT_EQ(report.Views.DistinctViews, c.views);
    EXPECT_EQ(report.Cautions.empty(), c.determination == XDetermination::Fitted);
    EXPECT_EQ(report.Warnings.size(), c.warned ? 1u : 0u);
    // The inverting front ends' warning says the same.
    EXPECT_EQ(ViewsWarning(c.table).empty(), !c.warned);

    const nlohmann::json json = ReportJson("f.txt", report, {});
    EXPECT_EQ(json["x_determined"], c.json);
    EXPECT_EQ(json["distinct_views"], c.views);
    EXPECT_EQ(json["x"].get<double>(), exact.X);
    EXPECT_EQ(json["reasons"].contains("x"), c.warned);
    EXPECT_EQ(json["reasons"].contains("mla"), c.warned);
    EXPECT_EQ(json["mla_exact"].is_null(), c.warned);
    // Two views leave no residual: the RMSE and SEs are absent, with why.
    const bool fitted = c.determination == XDetermination::Fitted;
    EXPECT_EQ(report.RmseLogT.Value.has_value(), fitted);
    EXPECT_EQ(report.SeX.Value.has_value(), fitted);
    EXPECT_EQ(json["reasons"].contains("se_lai"), !fitted);
  }
}

// The warning reaches every front end through the pipeline, also when it
// only inverts (the plain output of duroridu-cli).
TEST(ReportCautions, OneViewIsAWarningOfThePipeline) {
  for (PipelineStage stage : {PipelineStage::Invert, PipelineStage::Analyse}) {
    PipelineOptions options;
    options.Stage = stage;
    const PipelineOutcome one = RunPipeline(MeasurementSource::Table(Records({{45, 0.2}})), options);
    ASSERT_TRUE(one.Ok());
    ASSERT_EQ(one.Warnings.size(), 1u);
    EXPECT_EQ(one.Warnings[0].Line, 0);
    EXPECT_EQ(one.Warnings[0].Text.rfind("X is not determined", 0), 0u) << one.Warnings[0].Text;
    const PipelineOutcome two =
        RunPipeline(MeasurementSource::Table(Records({{45, 0.2}, {60, 0.1}})), options);
    EXPECT_TRUE(two.Warnings.empty());
    // A second view found only after a mirrored angle (one view) and a
    // repeat (the negative angle has a warning of its own).
    const PipelineOutcome late = RunPipeline(
        MeasurementSource::Table(Records({{30, 0.3}, {-30, 0.35}, {30, 0.32}, {60, 0.1}})), options);
    for (const ReaderWarning& warning : late.Warnings)
      EXPECT_NE(warning.Text.rfind("X is not determined", 0), 0u) << warning.Text;
  }
}

// Residuals far beyond the stated SDs: the weighted fit says so, and the
// report cautions that the interval does not cover it.
TEST(ReportCautions, LackOfFitIsACaution) {
  const TMeasurementTable poor =
      Records({{7, 0.5, 0.002}, {23, 0.2, 0.002}, {38, 0.45, 0.002}, {53, 0.1, 0.002}, {68, 0.3, 0.002}});
  AnalysisOptions options;
  options.Draws = 0;
  const CanopyReport report = AnalyseCanopy(poor, options);
  ASSERT_TRUE(report.Weighted.Value) << report.Weighted.Why;
  EXPECT_TRUE(report.Weighted.Value->LackOfFit);
  ASSERT_EQ(report.Cautions.size(), 1u);
  EXPECT_EQ(report.Cautions[0], kLackOfFitCaution);
  EXPECT_TRUE(report.Warnings.empty());
  const nlohmann::json json = ReportJson("f.txt", report, {});
  EXPECT_EQ(json["weighted"]["lack_of_fit"], true);
  EXPECT_EQ(json["weighted"]["dof"], 3);
}

TEST(ReportCautions, TheThirdColumnKindIsAnOption) {
  std::string error;
  AnalysisOptionTexts texts;
  texts.SdKind = "se";
  const auto se = ParseAnalysisOptions(texts, OptionSpelling::CommandLine, error);
  ASSERT_TRUE(se) << error;
  EXPECT_EQ(se->ThirdColumn, SdKind::Se);
  EXPECT_EQ(AnalysisOptions().ThirdColumn, SdKind::Sd);
  for (const auto& [text, message] :
       {std::pair<std::string, std::string>{"SE", "--sd-kind: 'SE' is not 'sd' or 'se'"},
        {"", "--sd-kind: the value is empty"}}) {
    texts.SdKind = text;
    EXPECT_FALSE(ParseAnalysisOptions(texts, OptionSpelling::CommandLine, error));
    EXPECT_EQ(error, message);
  }
  texts.SdKind = "x";
  ParseAnalysisOptions(texts, OptionSpelling::Keyword, error);
  EXPECT_EQ(error.rfind("sd_kind: ", 0), 0u) << error;
  // The kind reaches the report and its JSON.
  AnalysisOptions options;
  options.ThirdColumn = SdKind::Se;
  options.Draws = 0;
  const CanopyReport report =
      AnalyseCanopy(Records({{7, 0.5, 0.01}, {38, 0.3, 0.01}, {68, 0.1, 0.005}}), options);
  EXPECT_EQ(ReportJson("f.txt", report, {})["sd_kind"], "se");
}

}  // namespace
}  // namespace duroridu
