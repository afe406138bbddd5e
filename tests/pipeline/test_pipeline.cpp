// The pipeline every front end runs: one outcome per source, with the kind
// of its error, and the triple exactly the inversion's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/ReportFields.h"
#include "analysis/ReportJson.h"
#include "model/CanopyInversion.h"
#include "pipeline/Pipeline.h"

namespace duroridu {
namespace {

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A file in the temporary folder, removed again at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/duroridu-pipeline-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
      close(fd);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Pipeline, EachFailureHasItsKindAndMessage) {
  const TempFile empty("Angle T\n");
  const TempFile bad("Angle T SD\n7 0.31\n38 0.24 n/a\n");
  const TempFile good("7 0.31\n23 0.27\n38 0.22\n53 0.16\n68 0.09\n");
  struct Case {
    MeasurementSource source;
    PipelineStage stage;
    PipelineError error;
    std::string message;
  };
  const Case cases[] = {
      {MeasurementSource::File(empty.path(), "empty.txt"), PipelineStage::Invert, PipelineError::NoRecords,
       "no records in empty.txt"},
      {MeasurementSource::File(empty.path(), "a\nb"), PipelineStage::Analyse, PipelineError::NoRecords,
       "no records in $'a\\nb'"},
      // Only reading: no record is no error.
      {MeasurementSource::File(empty.path()), PipelineStage::Read, PipelineError::None, ""},
      {MeasurementSource::File("/no/such/file.txt"), PipelineStage::Invert, PipelineError::Read,
       "File not found"},
      {MeasurementSource::File(bad.path()), PipelineStage::Invert, PipelineError::Data,
       "Invalid numeric input"},
      // Records given in memory keep the inversion's own message.
      {MeasurementSource::Table(TMeasurementTable{}), PipelineStage::Analyse, PipelineError::NoResult,
       "Read Initial File first!!!"},
      {MeasurementSource::File(good.path()), PipelineStage::Analyse, PipelineError::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.name);
    PipelineOptions options;
    options.Stage = c.stage;
    const PipelineOutcome outcome = RunPipeline(c.source, options);
    EXPECT_EQ(outcome.Error, c.error);
    EXPECT_EQ(outcome.Message, c.message);
    EXPECT_EQ(outcome.Triple.has_value(), c.error == PipelineError::None && c.stage != PipelineStage::Read);
  }
  PipelineOptions options;
  EXPECT_EQ(RunPipeline(MeasurementSource::File("/no/such/file.txt"), options).SystemError, ENOENT);
}

TEST(Pipeline, FloatingPointErrorsKeepTheirKind) {
  TMeasurementTable table;
  table.MeasurementCount = 2;
  table[1] = {std::nan(""), 0.3, 0.0};
  table[2] = {23.0, 0.2, 0.0};
  for (const PipelineStage stage : {PipelineStage::Invert, PipelineStage::Analyse}) {
    PipelineOptions options;
    options.Stage = stage;
    const PipelineOutcome outcome = RunPipeline(MeasurementSource::Table(table), options);
    EXPECT_EQ(outcome.Error, PipelineError::FloatingPoint);
    EXPECT_EQ(outcome.Message, "Invalid floating point operation");
  }
}

TEST(Pipeline, ATableInMemoryGetsTheReadersChecksOnce) {
  TMeasurementTable table;
  table.MeasurementCount = 3;
  table[1] = {7.0, 0.2, 0.0};
  table[2] = {23.0, 1.3, 0.0};
  table[3] = {95.0, 0.4, 0.0};
  PipelineOptions options;
  // Alone: the reader's warnings, each on its record's number.
  const PipelineOutcome alone = RunPipeline(MeasurementSource::Table(table), options);
  ASSERT_EQ(alone.Warnings.size(), 2U);
  EXPECT_EQ(alone.Warnings[0].Line, 2);
  EXPECT_EQ(alone.Warnings[0].Text, "transmittance 1.3 is above 1");
  EXPECT_EQ(alone.Warnings[1].Line, 3);
  EXPECT_EQ(alone.Warnings[1].Text, "view angle 95 is outside [0, 89] degrees");
  // With the warnings of the read that gave it: those stay as they were.
  const std::vector<ReaderWarning> read{{1, "the file looks like UTF-16"},
                                        {4, "view angle 95 is outside [0, 89] degrees"}};
  const PipelineOutcome given = RunPipeline(MeasurementSource::Table(table, read), options);
  ASSERT_EQ(given.Warnings.size(), 3U);
  EXPECT_EQ(given.Warnings[1].Line, 4);
  EXPECT_EQ(given.Warnings[2].Text, "transmittance 1.3 is above 1");
}

TEST(Pipeline, TheStopCheckEndsAWaitForAFifo) {
  char folder[] = "/tmp/duroridu-pipeline-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PipelineOptions options;
  int asked = 0;
  options.Stop = [&] { return ++asked == 2; };
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::File(fifo), options);
  EXPECT_EQ(outcome.Error, PipelineError::Data);
  EXPECT_EQ(outcome.Message, "interrupted while waiting for the data");
  EXPECT_EQ(asked, 2);
  std::remove(fifo.c_str());
  rmdir(folder);
}

TEST(Pipeline, TheTripleIsTheInversionsAndTheNotesAreKept) {
  const TempFile file("Angle T\n7 0.31\n23 0\n38 0.22\n53 0.16\n68 0.09\n");
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  const PipelineOutcome outcome = RunPipeline(MeasurementSource::File(file.path()), options);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  const TInversionOutcome exact = InvertCanopy(outcome.Table);
  EXPECT_TRUE(SameBits(outcome.Triple->X, exact.Result->X));
  EXPECT_TRUE(SameBits(outcome.Triple->LAI, exact.Result->LAI));
  EXPECT_TRUE(SameBits(outcome.Triple->MLA, exact.Result->MLA));
  EXPECT_EQ(outcome.Records, 5);
  ASSERT_EQ(outcome.Notes.size(), 2u);
  EXPECT_EQ(outcome.Notes[0].Text, "unreadable line skipped");
  EXPECT_EQ(outcome.Notes[1].Line, 3);
  EXPECT_EQ(outcome.Notes[1].Text, "zero transmittance set to 0.000001");
}

// The inversion says it stopped at a bound exactly when X is one of the two
// extreme returns of the search.
// Questions that a window would ask: a zero is set to 0.02 as typed, and
// what the reader tells is kept.
class TypedAnswers : public ReaderQuestions {
 public:
  CorrectionAnswer ShowCorrectionDialog(int line) override {
    Asked.push_back(line);
    return CorrectionChoice::Ok;
  }
  std::string CorrectionText() override { return "0.02"; }
  bool CorrectionModified() override { return true; }
  void ClearCorrection() override {}
  bool ConfirmTooManyHeaders(int) override { return false; }
  void ShowEnterValueError(int) override {}
  void RequestExit() override {}
  void ZeroTransmittance(int line, double angle) override { Zeros.push_back({line, angle}); }
  void Warn(int line, const std::string& text) override { Warned.push_back({line, text}); }

  std::vector<int> Asked;
  std::vector<std::pair<int, double>> Zeros;
  std::vector<ReaderWarning> Warned;
};

// A file the caller opened, read with the caller's questions: they are asked
// in place of the zero option, and the outcome keeps the warnings as well.
TEST(Pipeline, AnOpenFileIsReadWithTheCallersQuestions) {
  const TempFile file("angle T\n7 0.5\n23 0\n38 0.3\n95 0.2\n");
  TypedAnswers answers;
  PipelineOptions options;
  options.Stage = PipelineStage::Read;
  options.Questions = &answers;
  options.Zero.kind = ZeroChoice::Kind::Ignore;  // not asked: the questions answer
  const MeasurementSource source = MeasurementSource::OpenFile(MeasurementFile::Open(file.path()), "plot");
  const PipelineOutcome outcome = RunPipeline(source, options);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message;
  EXPECT_EQ(outcome.Records, 4);
  EXPECT_EQ(outcome.Table[2].Transmittance, 0.02);
  EXPECT_EQ(answers.Asked, std::vector<int>{3});
  ASSERT_EQ(answers.Zeros.size(), 1u);
  EXPECT_EQ(answers.Zeros[0], std::make_pair(3, 23.0));
  ASSERT_EQ(answers.Warned.size(), 1u);
  ASSERT_EQ(outcome.Warnings.size(), 1u);
  EXPECT_EQ(outcome.Warnings[0].Line, 5);
  EXPECT_EQ(outcome.Warnings[0].Text, answers.Warned[0].Text);

  // A second run finds the file read and closed: an error, not a crash.
  const PipelineOutcome again = RunPipeline(source, options);
  EXPECT_FALSE(again.Ok());
}

TEST(InversionBound, SaidExactlyAtTheExtremeReturns) {
  std::mt19937 random(16);
  std::uniform_real_distribution<double> angle(0.0, 89.0), t(0.001, 0.999);
  int lower = 0, upper = 0;
  for (int n = 0; n < 3000; ++n) {
    TMeasurementTable table;
    table.MeasurementCount = 1 + static_cast<int>(random() % 8);
    for (int slot = 1; slot <= table.MeasurementCount; ++slot) table[slot] = {angle(random), t(random), 0.0};
    const TInversionOutcome outcome = InvertCanopy(table);
    ASSERT_TRUE(outcome.Result);
    const double x = outcome.Result->X;
    EXPECT_EQ(outcome.Bound == SearchBound::Lower, x == 0.103515625) << x;
    EXPECT_EQ(outcome.Bound == SearchBound::Upper, x == 9.99560546875) << x;
    lower += outcome.Bound == SearchBound::Lower;
    upper += outcome.Bound == SearchBound::Upper;
  }
  EXPECT_GT(lower, 0);
  EXPECT_GT(upper, 0);
}

TEST(AnalysisOptionCheck, OneSetOfLimitsNamedAsTheFrontEndSpellsThem) {
  AnalysisOptions options;
  options.Draws = kMaxDraws;
  EXPECT_EQ(ValidateAnalysisOptions(options, OptionSpelling::Keyword), "");
  options.Draws = kMaxDraws + 1;
  EXPECT_EQ(ValidateAnalysisOptions(options, OptionSpelling::Keyword),
            "draws: 1000001 is not a whole number from 0 (no interval) to 1000000");
  options.Draws = 10;
  options.MinAngle = 50;
  options.MaxAngle = 40;
  EXPECT_EQ(ValidateAnalysisOptions(options, OptionSpelling::CommandLine),
            "--min-angle is above --max-angle");
  EXPECT_EQ(ValidateAnalysisOptions(options, OptionSpelling::Keyword), "min_angle is above max_angle");

  AnalysisOptionTexts texts;
  texts.MinAngle = "-5.5e1";
  texts.Draws = "0100";
  texts.RandomState = "18446744073709551615";
  texts.DropRings = "2,1";
  std::string error;
  const std::optional<AnalysisOptions> parsed =
      ParseAnalysisOptions(texts, OptionSpelling::CommandLine, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(*parsed->MinAngle, -55.0);
  EXPECT_EQ(parsed->Draws, 100);
  EXPECT_EQ(parsed->RandomState, 18446744073709551615u);
  EXPECT_EQ(parsed->DropRings, (std::vector<int>{2, 1}));

  // The window's ring list: any of comma, semicolon or space between, the
  // field's label in the message.
  EXPECT_EQ(ParseRingList(" 2, 5;7  1 ", OptionSpelling::Label, error), (std::vector<int>{2, 5, 7, 1}));
  EXPECT_EQ(ParseRingList("", OptionSpelling::Label, error), std::vector<int>());
  EXPECT_FALSE(ParseRingList("2, 0", OptionSpelling::Label, error));
  EXPECT_EQ(error, "Drop rings: '0' is not a ring number (1, 2, ...)");
  EXPECT_EQ(AnalysisOptionName(AnalysisOption::SdKind, OptionSpelling::Keyword), "sd_kind");
}

TEST(ReportFields, TheCsvColumnsAreTheCanonicalNames) {
  const auto names = [](const std::vector<ReportColumn>& columns) {
    std::string text;
    for (const ReportColumn& column : columns) text += std::string(column.Column) + ",";
    return text;
  };
  // In this order for good: scripts read them by position.
  EXPECT_EQ(
      names(ReportColumnsOf(ReportPlace::Report)),
      "x_at_bound,rmse_log_t,se_lai,miller_lai,difn,lai_57,clumping,x_lo,x_hi,lai_lo,lai_hi,mla_lo,mla_hi,"
      "distinct_views,lai_star,se_x,dof,mla_exact,weighted_x,weighted_lai,weighted_se_x,weighted_se_lai,"
      "weighted_p,");
  EXPECT_EQ(
      names(ReportColumnsOf(ReportPlace::Photo)),
      "openness,lxg1,lxg2,threshold,mask,lens,channel,lai_lx,log_average_x,log_average_lai,log_average_mla,");
  EXPECT_EQ(names(ReportColumnsOf(ReportPlace::Report)), names(ReportColumnsOf(ReportPlace::Report, true)));
  EXPECT_EQ("x_at_bound," + names(kReportColumns), names(ReportColumnsOf(ReportPlace::Report)));
  // Every key once in the table, every column name once among its place's.
  std::set<std::string> keys;
  for (const ReportRow& row : ReportRows()) EXPECT_TRUE(keys.insert(row.Field->Key).second) << row.Field->Key;
}

// The JSON object and the dict come from the same rows: a figure the report
// lacks is null with its reason, and a failed file has every figure null.
TEST(ReportFields, AbsentFiguresAreNullWithTheirReason) {
  CanopyReport report;
  report.RecordsRead = 2;
  report.Triple = TResultTriple{1.0, 2.0, 57.0};
  report.SeX.Why = "two views fit exactly";
  report.LAIStar.Value = 2.5;
  const nlohmann::json json = ReportJson("f.txt", report, {});
  EXPECT_EQ(json["se_x"], nullptr);
  EXPECT_EQ(json["lai_star"], 2.5);
  EXPECT_EQ(json["reasons"], (nlohmann::json{{"se_x", "two views fit exactly"}}));
  EXPECT_EQ(json.count("photo"), 0u);

  const nlohmann::json failed = FailedFileJson("g.txt", 3, "File not found", {{4, "note"}});
  EXPECT_EQ(failed["error"], "File not found");
  EXPECT_EQ(failed["records"], 3);
  EXPECT_EQ(failed["warnings"], (nlohmann::json::parse(R"([{"line":4,"text":"note"}])")));
  EXPECT_EQ(failed["reasons"], nlohmann::json::object());
  for (const ReportRow& row : ReportRows()) {
    const std::string key = row.Field->Key;
    if (row.Place != ReportPlace::Report || (row.Outputs & kOutJson) == 0 || row.Shown != nullptr) continue;
    EXPECT_EQ(failed.count(key), 1u) << key;
    if (key != "file" && key != "records" && key != "error" && key != "warnings" && key != "reasons") {
      EXPECT_EQ(failed[key], nullptr) << key;
    }
  }
}

}  // namespace
}  // namespace duroridu
