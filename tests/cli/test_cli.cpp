// duroridu-cli run as a separate process: output layouts, answers to the
// reader's questions, failing files and exit codes. Numbers are checked
// against the same files read and inverted in this process.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportFields.h"
#include "cli/Output.h"
#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "input/ScriptQuestions.h"
#include "input/ZeroOption.h"
#include "model/CanopyInversion.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu {
namespace {

namespace fs = std::filesystem;

// Both folders arrive as string macros, so the code compiles only where the build defines them.
// The examples are whole measurement files; the test data adds the failing and odd ones.
const std::string kExamples = DURORIDU_EXAMPLES;
const std::string kData = std::string(DURORIDU_TEST_DATA) + "/cli";

// Binary mode keeps every byte, which the checks on carriage returns and odd file names need. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using ScratchDir = test::ScratchFolder;

// A child killed by a signal leaves status at -1, and so does one that could not be started. The
// field out stays empty when the caller sent standard output somewhere else.
struct CliRun {
  int status = -1;  // exit code, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs duroridu-cli with `args`; standard input comes from `stdinPath`
// (/dev/null unless given), output is captured through files unless
// `stdoutPath` names another place.
CliRun RunCli(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null",
              const std::string& stdoutPath = "") {
  // The folder has to outlive the child and both reads below, so it is a local of the whole
  // function.
  ScratchDir scratch;
  const std::string outPath = stdoutPath.empty() ? scratch.Path("stdout") : stdoutPath;
  const std::string errPath = scratch.Path("stderr");
  test::ChildStreams streams;
  streams.stdinPath = stdinPath;
  streams.stdoutPath = outPath;
  streams.stderrPath = errPath;
  int spawned = 0;
  const pid_t pid = test::StartChild(DURORIDU_CLI, args, streams, spawned);
  CliRun run;
  // The failure is recorded without ending the test, and the run goes back with status -1, so a
  // caller's check of the exit code fails as well.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << DURORIDU_CLI << ": " << std::strerror(spawned);
    return run;
  }
  int wstatus = 0;
  // Waiting before reading makes sure that both output files are complete. As the child writes to
  // files and not to pipes, a long output cannot block it while nobody reads.
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  // An output path chosen by the caller is not read back. Reading /dev/full, for one, would
  // deliver zero bytes without end.
  if (stdoutPath.empty()) run.out = ReadAll(outPath);
  run.err = ReadAll(errPath);
  return run;
}

// A final line break adds no empty line, so "a\nb\n" and "a\nb" both give two lines. A carriage
// return would stay at the end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits one CSV row (RFC 4180 quoting, no line breaks inside fields).
std::vector<std::string> CsvRow(const std::string& row) {
  // Starting with one empty field makes n separating commas give n + 1 fields, so ",,0" becomes
  // two empty fields and "0", and an empty row becomes a single empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote character. The extra step over the
      // second one keeps it from being taken as the closing quote: "a""b" gives a"b.
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The reader's questions answered as the command line tool is meant to:
// 2 (default) or 5 (ignore) for every zero, No to the header question.
class FixedAnswers : public ReaderQuestions {
 public:
  // The number is cast to CorrectionChoice without a check, so the caller must pass one that the
  // enumeration defines.
  explicit FixedAnswers(int answer) : answer_(answer) {}
  // Each zero gets the same answer whatever its record number, and no typed value goes with it. A
  // run with a value of its own is therefore imitated by changing the table after reading, in
  // InProcess.
  CorrectionAnswer ShowCorrectionDialog(int) override { return static_cast<CorrectionChoice>(answer_); }
  std::string CorrectionText() override { return {}; }
  bool CorrectionModified() override { return false; }
  void ClearCorrection() override {}
  bool ConfirmTooManyHeaders(int) override { return false; }
  // Neither this call nor the exit request can follow from the fixed answers, so a call to either
  // is reported as a failure of the test that made it.
  void ShowEnterValueError(int) override { ADD_FAILURE() << "no typed value was offered"; }
  void RequestExit() override { ADD_FAILURE() << "exit requested"; }

 private:
  int answer_;
};

// `path` read and inverted in this process. With `zeroValue`, every record
// read with the default answer 0.000001 gets that transmittance instead.
struct Reference {
  TMeasurementTable table;
  TInversionOutcome outcome;
};
Reference InProcess(const std::string& path, int answer = 2, std::optional<double> zeroValue = {}) {
  Reference reference;
  MeasurementFile file = MeasurementFile::Open(path);
  FixedAnswers answers(answer);
  ReadMeasurements(file, answers, reference.table);
  if (zeroValue) {
    for (int i = 1; i <= reference.table.MeasurementCount; ++i) {
      // Exact comparison works because the reader stored this same constant. A reading that really
      // is 0.000001 would be replaced too, so files used with zeroValue must not hold one.
      if (reference.table[i].Transmittance == 0.000001) reference.table[i].Transmittance = *zeroValue;
    }
  }
  reference.outcome = InvertCanopy(reference.table);
  return reference;
}

// Directory order is unspecified, so the names are sorted to give each run the same arguments. A
// new file placed in the folder joins the tests by itself and has to meet their checks, such as
// the ranges for LAI and X; only .md files are left out.
std::vector<std::string> ExampleFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(kExamples)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

const std::string kCaptions = "X-value     LAI         Mean Leaf Angle";

// Each number takes 8 characters, so the line is 8 + 5 + 8 + 9 + 8 = 38 characters long, one fewer
// than the captions above it. The gaps must match the program's own output exactly.
std::string ValueLine(const TResultTriple& r) {
  return FormatFixed(r.X) + "     " + FormatFixed(r.LAI) + "         " + FormatFixed(r.MLA);
}

TEST(CliCsv, EveryExampleGivesTheInProcessResult) {
  const std::vector<std::string> files = ExampleFiles();
  // Without this check an empty folder would leave the loop below with nothing to compare.
  ASSERT_GE(files.size(), 3u);
  std::vector<std::string> args{"--format=csv"};
  args.insert(args.end(), files.begin(), files.end());
  const CliRun run = RunCli(args);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  // One header row and one row per file; the loop relies on this count when it reads rows[i + 1].
  ASSERT_EQ(rows.size(), files.size() + 1) << run.out;
  EXPECT_EQ(rows[0], "file,x,lai,mla,records,error");
  // Rows end in a bare line feed. Lines would keep a carriage return as part of the last field, so
  // it is looked for in the whole output first.
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::vector<std::string> fields = CsvRow(rows[i + 1]);
    ASSERT_EQ(fields.size(), 6u) << rows[i + 1];
    const Reference reference = InProcess(files[i]);
    ASSERT_TRUE(reference.outcome.Result.has_value()) << reference.outcome.NoResultMessage;
    const TResultTriple& r = *reference.outcome.Result;
    EXPECT_EQ(fields[0], files[i]);
    // 17 significant digits give the very same doubles back.
    EXPECT_EQ(std::strtod(fields[1].c_str(), nullptr), r.X);
    EXPECT_EQ(std::strtod(fields[2].c_str(), nullptr), r.LAI);
    EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), r.MLA);
    EXPECT_EQ(fields[4], std::to_string(reference.table.MeasurementCount));
    EXPECT_EQ(fields[5], "");
    // The examples describe real canopies.
    EXPECT_GT(r.LAI, 0.5);
    EXPECT_LT(r.LAI, 6.0);
    EXPECT_GT(r.X, 0.1);
    EXPECT_LT(r.X, 10.0);
    EXPECT_GT(r.MLA, 9.0);
    EXPECT_LT(r.MLA, 90.0);
  }
}

TEST(CliText, PrintsNameThenTheCopiedResultLines) {
  const std::string maize = kExamples + "/maize.txt";
  const std::string beech = kExamples + "/beech.dat";
  const CliRun run = RunCli({maize, beech});
  EXPECT_EQ(run.status, 0) << run.err;
  const Reference maizeRef = InProcess(maize);
  const Reference beechRef = InProcess(beech);
  ASSERT_TRUE(maizeRef.outcome.Result && beechRef.outcome.Result);
  const std::string values = ValueLine(*maizeRef.outcome.Result);
  // The two lengths pin the layout itself. Comparing the output with ValueLine alone would not
  // notice a change in FormatFixed, since program and test would change together.
  EXPECT_EQ(kCaptions.size(), 39u);
  EXPECT_EQ(values.size(), 38u);
  // Standard output is compared as a whole, so a note or warning that strayed into it would fail
  // here, as would a missing final line break.
  EXPECT_EQ(run.out, maize + "\n" + kCaptions + "\n" + values + "\n" + beech + "\n" + kCaptions + "\n" +
                         ValueLine(*beechRef.outcome.Result) + "\n");
  // Header lines are reported, not hidden.
  EXPECT_NE(run.err.find(maize + ":1: unreadable line skipped\n"), std::string::npos) << run.err;
}

TEST(CliText, ReportsEverySkippedHeaderLineAndAnswersNo) {
  const std::string birch = kExamples + "/birch-two-headers.txt";
  const CliRun run = RunCli({birch});
  EXPECT_EQ(run.status, 0) << run.err;
  // Both headings are named by line number and nothing else is written, so the header question was
  // answered without leaving a message of its own.
  EXPECT_EQ(run.err, birch + ":1: unreadable line skipped\n" + birch + ":2: unreadable line skipped\n");
  EXPECT_EQ(Lines(run.out).size(), 3u);
}

// --quiet leaves out the notes on skipped lines (errors still shown);
// --no-header leaves out the CSV header, so that runs append.
TEST(CliOutput, QuietAndNoHeader) {
  const std::string birch = kExamples + "/birch-two-headers.txt";
  const CliRun plain = RunCli({"--format=csv", birch, "/no/such/file"});
  const CliRun quiet = RunCli({"--format=csv", "-q", "--no-header", birch, "/no/such/file"});
  // The missing file alone causes the exit code 1; the other file still gives its row. The next
  // check shows that --quiet leaves the error itself in place.
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, "duroridu-cli: /no/such/file: File not found\n");
  // Taking the header away is the only difference allowed on standard output, so this also shows
  // that -q changes nothing there.
  EXPECT_EQ(plain.out, "file,x,lai,mla,records,error\n" + quiet.out);
  // The expected number comes from the column table, so adding a column without changing the help
  // text fails here.
  EXPECT_NE(RunCli({"--help"}).out.find(std::to_string(kReportColumns.size() + 1) + " columns"),
            std::string::npos)
      << "--help counts the columns of --report";
}

TEST(CliZero, EachAnswerIsAppliedAndReportedWithItsLine) {
  const std::string file = kExamples + "/zero-ring.txt";
  struct Case {
    std::vector<std::string> options;
    std::string report;
    int answer;
    std::optional<double> value;
    int records;
  };
  // The file holds 15 records, one of them zero: replacing the zero keeps 15 and ignoring it
  // leaves 14. The reports repeat the value as it was typed, 5e-3 and not 0.005, while the last
  // column but one gives the number it must act as.
  const Case cases[] = {
      {{}, "zero transmittance set to 0.000001", 2, {}, 15},
      {{"--zero=default"}, "zero transmittance set to 0.000001", 2, {}, 15},
      {{"--zero=ignore"}, "zero transmittance, record ignored", 5, {}, 14},
      {{"--zero=0.002"}, "zero transmittance set to 0.002", 2, 0.002, 15},
      {{"--zero", "5e-3"}, "zero transmittance set to 5e-3", 2, 0.005, 15},
      // Written the file's way only: no digit before the exponent.
      {{"--zero=+.25E-1"}, "zero transmittance set to +.25E-1", 2, 0.025, 15},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--format=csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file);
    // args[1] exists even in the row without options, where it is the file name.
    SCOPED_TRACE(args[1]);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, file + ":1: unreadable line skipped\n" + file + ":11: " + c.report + "\n");
    const std::vector<std::string> rows = Lines(run.out);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> fields = CsvRow(rows[1]);
    ASSERT_EQ(fields.size(), 6u);
    // The reference uses the same answer, and the same replacement value where there is one, so
    // the comparisons below can ask for identical doubles.
    const Reference reference = InProcess(file, c.answer, c.value);
    ASSERT_TRUE(reference.outcome.Result.has_value());
    EXPECT_EQ(std::strtod(fields[1].c_str(), nullptr), reference.outcome.Result->X);
    EXPECT_EQ(std::strtod(fields[2].c_str(), nullptr), reference.outcome.Result->LAI);
    EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), reference.outcome.Result->MLA);
    EXPECT_EQ(fields[4], std::to_string(c.records));
  }
}

TEST(CliZero, AValueMustBeATransmittanceOnceStored) {
  // What the reader stores must lie in (0, 1]: 1e-999 is stored as 0 and
  // would divide by zero, 1e308 would give a negative LAI with exit 0.
  const std::string file = kExamples + "/zero-ring.txt";
  // The rows close to 1 show that the stored double decides and not the text: 1.0000000000000003
  // is still above 1 after rounding and is refused, while 1.00000000000000001 becomes exactly 1
  // and passes.
  const struct {
    const char* value;
    int status;
  } cases[] = {
      {"E7", 2},
      {"-0", 2},
      {"-0.5", 2},
      {"1e-999", 2},
      {"1e308", 2},
      {"1.5", 2},
      {"1.0000000000000003", 2},
      {"1", 0},
      {"1.00000000000000001", 0},      // rounds to 1
      {"4.9406564584124654e-324", 0},  // the smallest double above 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const CliRun run = RunCli({"--format=csv", std::string("--zero=") + c.value, file});
    EXPECT_EQ(run.status, c.status) << run.err;
    // A refused value stops the program before it writes even the CSV header, hence the empty
    // output.
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("no transmittance in (0, 1]"), std::string::npos) << run.err;
    }
  }
}

TEST(CliZeroValue, TheReaderStoresTheFileValue) {
  // Tokens where the two number rules disagree or round differently.
  const char* tokens[] = {
      "0.002",
      ".5",
      "5.",
      "+.5",
      "-0",
      "0",
      ".",
      "E7",
      "-e-3",
      "1E-3",
      "1e0000000000000003",
      "1e-400",
      "1e-4999",
      "1e-5119",
      "1e-5120",
      "-1e-99999",
      "4.9406564584124654e-324",
      "2.4703282292062328e-324",
      "2.2250738585072011e-308",
      "1.7976931348623157e308",
      "0.1",
      "0.30000000000000004",
      "9007199254740993",
      "123456789012345678901234567890123456789e-40",
      "0.0000000000000000000000000000000000000000000000000000000000001",
      "18446744073709551617",
      "1e308",
      "17976931348623157e292",
      "0.000000001e-300",
  };
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    std::string error;
    // The same token takes both routes: here the option's parser, and on the next line the number
    // rule for files followed by rounding to double. The test demands that they agree.
    const std::optional<ZeroChoice> choice = ParseZeroOption(token, error);
    // The result is used without a check, so each token in the list must be one that
    // ParseFileNumber accepts, even odd ones such as "." and "E7".
    const double fileValue = RoundToDouble(*ParseFileNumber(token));
    // Written as a negated range, the condition would also catch a value that is not a number,
    // which fails both comparisons.
    if (!(fileValue > 0.0 && fileValue <= 1.0)) {
      // Read, but no transmittance: refused with what it was stored as.
      EXPECT_FALSE(choice.has_value());
      EXPECT_NE(error.find("which is no transmittance in (0, 1]"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << error;
    EXPECT_EQ(choice->kind, ZeroChoice::Kind::Value);
    // The bytes are compared, so the two routes must agree to the last bit, also for the smallest
    // values such as 4.94e-324.
    EXPECT_EQ(std::memcmp(&fileValue, &choice->value, sizeof fileValue), 0);
    // The answer carries that very value to the reader.
    ScriptQuestions questions(*choice);
    const CorrectionAnswer answer = questions.ShowCorrectionDialog(1);
    EXPECT_EQ(answer.Choice, CorrectionChoice::Ok);
    ASSERT_TRUE(answer.Value.has_value());
    EXPECT_EQ(std::memcmp(&fileValue, &*answer.Value, sizeof fileValue), 0);
  }
}

TEST(CliZeroValue, RandomTokensRoundTrip) {
  // A fixed seed repeats the same tokens on each run, so a failure can be looked into again. The
  // distributions may map the numbers differently in another standard library.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> digitCount(0, 25), digit(0, 9), exponent(-360, 340), coin(0, 3);
  for (int n = 0; n < 3000; ++n) {
    std::string token = coin(random) == 0 ? "-" : "";
    const int whole = digitCount(random), fraction = digitCount(random);
    for (int i = 0; i < whole; ++i) token += static_cast<char>('0' + digit(random));
    // With no digits before the point, the point is written even if none follow. A token can thus
    // be just "." or "-.", which the number rule for files reads, so the assertion on file holds.
    if (fraction > 0 || whole == 0) token += '.';
    for (int i = 0; i < fraction; ++i) token += static_cast<char>('0' + digit(random));
    if (coin(random) != 0) token += "e" + std::to_string(exponent(random));
    std::string error;
    const std::optional<ZeroChoice> choice = ParseZeroOption(token, error);
    const std::optional<Extended> file = ParseFileNumber(token);
    ASSERT_TRUE(file.has_value()) << token;
    // The bound is worked out in Extended because it lies above the largest double. Beyond it no
    // rounding can bring the value back into range, so refusal is certain and RoundToDouble is not
    // needed.
    if (std::fabs(*file) > static_cast<Extended>(DBL_MAX) * 1.0000001L) {
      EXPECT_FALSE(choice.has_value()) << token;
      continue;
    }
    if (std::fabs(*file) > static_cast<Extended>(DBL_MAX)) continue;  // within rounding of DBL_MAX
    const double stored = RoundToDouble(*file);
    // The rule runs both ways: a stored value in (0, 1] must be accepted, and a negative, zero or
    // larger one must be refused. Tokens such as 1e-360 count as zero here because the rounded
    // value is tested.
    EXPECT_EQ(choice.has_value(), stored > 0.0 && stored <= 1.0) << token;
    if (!choice) continue;
    ASSERT_EQ(std::memcmp(&choice->value, &stored, sizeof stored), 0) << token;
  }
}

TEST(CliZeroValue, RejectsWhatIsNoUsableNumber) {
  const std::string tooLong(65, '1');
  for (const std::string& bad :
       {std::string(""), std::string("abc"), std::string("1,5"), std::string("1e"), std::string("+"),
        std::string("0x1A"), std::string(" 1"), std::string("Default"), std::string("1e400"),
        std::string("-1e309"), std::string("1e6000"), std::string("0"), std::string("-0.5"),
        std::string("1.5"), std::string("1e-999"), tooLong}) {
    // A fresh string for each value keeps the message of an earlier one from satisfying the check
    // that this refusal gives a reason.
    std::string error;
    EXPECT_FALSE(ParseZeroOption(bad, error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(CliFailures, AFailingFileIsReportedAndTheOthersStillRun) {
  const std::string good = kExamples + "/maize.txt";
  const std::string missing = kData + "/no-such-file.txt";
  const std::string badThird = kData + "/word-after-transmittance.txt";
  const std::string empty = kData + "/only-headings.txt";
  ScratchDir dir;
  std::string many;
  // One record more than the table can hold, all at 38 degrees with transmittances from 0.20 to
  // 0.29.
  for (int i = 0; i < 101; ++i) many += "38 0.2" + std::to_string(i % 10) + "\n";
  const std::string tooMany = dir.Write("101-records.txt", many);
  // The good file stands in the middle, so its row shows that failures before it do not stop the
  // run, and the rows after it show that the run goes on to the end.
  const CliRun csv = RunCli({"--format=csv", missing, badThird, good, empty, kData, tooMany});
  // A single failing file is enough for exit code 1, even though another gave a result.
  EXPECT_EQ(csv.status, 1);
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 7u) << csv.out;
  // The result fields are empty and not zero, so a failure cannot be mistaken for a measured
  // value. The record count is still given, here 0.
  EXPECT_EQ(rows[1], missing + ",,,,0,File not found");
  // Two records were complete before the word on the third data line.
  EXPECT_EQ(rows[2], badThird + ",,,,2,Invalid numeric input");
  EXPECT_EQ(CsvRow(rows[3]).at(5), "");
  EXPECT_EQ(rows[4], empty + ",,,,0,no records in " + empty);
  EXPECT_EQ(rows[5], kData + ",,,,0,Is a directory");
  // The table keeps the first 100 records, but the file gives no result.
  EXPECT_EQ(CsvRow(rows[6]).at(4), "100");
  EXPECT_NE(CsvRow(rows[6]).at(5), "");
  EXPECT_NE(csv.err.find("duroridu-cli: " + missing + ": File not found\n"), std::string::npos) << csv.err;
  EXPECT_NE(csv.err.find("duroridu-cli: " + kData + ": Is a directory\n"), std::string::npos) << csv.err;

  // In text form only the good file reaches standard output.
  const CliRun text = RunCli({missing, good, badThird});
  // Both failing files are left out of standard output entirely, name included; the three lines
  // are the name, captions and values of the good one.
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(Lines(text.out).size(), 3u);
  EXPECT_EQ(Lines(text.out).at(0), good);
  EXPECT_NE(text.err.find("duroridu-cli: " + missing + ": File not found\n"), std::string::npos);
  EXPECT_NE(text.err.find("duroridu-cli: " + badThird + ": Invalid numeric input\n"), std::string::npos);
}

TEST(CliUsage, BadCommandLinesExitWith2AndWriteNothingToStandardOutput) {
  const std::string good = kExamples + "/maize.txt";
  // The rows cover missing file names, unknown options and values that are wrong or empty. In the
  // two rows with an empty value and a separate word after it, the word must stay a file name.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--format=xml", good},
      {"--zero=abc", good},
      {"--zero=1,5", good},
      {"--zero=1e400", good},
      {"--zero=", good},
      {"--zero=", "ignore", good},  // an empty value does not take the next argument
      {"--format=", "csv", good},
      {"--bogus", good},
      {"--format=csv"},
  };
  for (const auto& args : cases) {
    // The first row has no arguments at all, so args[0] may be read only after this test.
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
    const CliRun run = RunCli(args);
    // Exit code 2 is kept for a wrong command line and 1 for files that fail, so a script can tell
    // the two apart.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("duroridu-cli: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

TEST(CliInput, NeverReadsATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal on this machine";
  // Access has to be granted and the lock released before the other end of the terminal can be
  // opened by name, which the child does for its standard input.
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  // ptsname returns a buffer that a later call may overwrite, so the name is copied into a string
  // at once.
  const std::string device = ptsname(terminal);
  const CliRun dash = RunCli({"-"}, device);
  EXPECT_EQ(dash.status, 2);
  EXPECT_EQ(dash.out, "");
  EXPECT_NE(dash.err.find("terminal"), std::string::npos) << dash.err;
  // With named files the terminal is no concern.
  EXPECT_EQ(RunCli({kExamples + "/maize.txt"}, device).status, 0);
  // The controlling end stays open until both runs are over. Closing it earlier would hang up the
  // terminal that the child has as standard input.
  close(terminal);
}

TEST(CliOutput, AFailedWriteIsAnError) {
  // Each write to /dev/full fails as on a full disk. The file itself is good, so exit code 1 can
  // come only from the output.
  const CliRun run = RunCli({kExamples + "/maize.txt"}, "/dev/null", "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write the results"), std::string::npos) << run.err;
}

TEST(CliQuestions, AValueAnswerCarriesItsNumberAndIsReportedOnce) {
  std::string error;
  const ZeroChoice value = *ParseZeroOption("0.01", error);
  ScriptQuestions questions(value);
  // The 4 passed here comes back as the Line of the note below, which is how a zero is reported
  // with its place.
  const CorrectionAnswer answer = questions.ShowCorrectionDialog(4);
  EXPECT_EQ(answer.Choice, CorrectionChoice::Ok);
  EXPECT_EQ(answer.Value, 0.01);
  EXPECT_FALSE(questions.CorrectionModified()) << "no text field is imitated";
  // No to the header question must leave no note either; the count of one on the next line covers
  // this call as well as the zero.
  EXPECT_FALSE(questions.ConfirmTooManyHeaders(12));
  ASSERT_EQ(questions.Notes().size(), 1u);
  EXPECT_EQ(questions.Notes()[0].Line, 4);
  EXPECT_EQ(questions.Notes()[0].Text, "zero transmittance set to 0.01");
}

TEST(CliUsage, HelpAndVersion) {
  const CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--zero", "--format", "FILE", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // rfind with start position 0 can match only at the very beginning, so this tests for a prefix.
  // The tests below use the same form for error messages.
  EXPECT_EQ(help.out.rfind("Usage: duroridu-cli ", 0), 0u) << help.out;
  for (const char* flag : {"--version", "-V"}) {
    const CliRun version = RunCli({flag});
    EXPECT_EQ(version.status, 0);
    const std::vector<std::string> lines = Lines(version.out);
    ASSERT_GE(lines.size(), 3u) << version.out;
    EXPECT_EQ(lines[0], std::string("duroridu-cli ") + DURORIDU_VERSION);
    EXPECT_EQ(lines[1].rfind("Copyright", 0), 0u);
    EXPECT_NE(lines[2].find("MIT"), std::string::npos);
  }
}

TEST(CliUsage, UnknownOptionsAreNamedAndTheLastOfARepeatedOptionCounts) {
  const std::string good = kExamples + "/maize.txt";
  // In "-hx" the valid -h does not save the command line, and the message names only the unknown
  // letter. "--draw=5" shows that --draws cannot be shortened, and that options are still
  // recognised after a file name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> unknown = {
      {{"-x", good}, "unrecognised option '-x'"},
      {{"--bogus=1", good}, "unrecognised option '--bogus=1'"},
      {{"-hx", good}, "unrecognised option '-x'"},
      {{good, "--draw=5"}, "unrecognised option '--draw=5'"},
  };
  for (const auto& [args, message] : unknown) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2);
    // The line break is part of the expected prefix, so nothing may follow the quoted option on
    // its line.
    EXPECT_EQ(run.err.rfind("duroridu-cli: " + message + "\n", 0), 0u) << run.err;
  }
  // A value that starts with a dash is no option, and after "--" nothing is.
  EXPECT_EQ(RunCli({"--min-angle", "-5", good}).status, 0);
  // Behind "--" the word -x is looked up as a file, so the message is that of a missing file and
  // not of an unknown option.
  EXPECT_EQ(RunCli({"--", "-x"}).err, "duroridu-cli: -x: File not found\n");

  // Each repeated option has a first value that would show in the output: json would change the
  // layout, and 0.5 would keep 15 records instead of 14. Giving --report twice counts as giving it
  // once.
  const CliRun last = RunCli({"--format=json", "--zero=0.5", "--zero=ignore", "--format=csv", "--report",
                              "--report", kExamples + "/zero-ring.txt"});
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.out.rfind("file,x,lai,mla,records,error,", 0), 0u) << last.out;
  EXPECT_EQ(CsvRow(Lines(last.out).at(1)).at(4), "14") << "the zero record is left out";
}

// Names come in the order given, wherever they stand among the options; an
// option's value is no name, and after "--" everything is one.
TEST(CliUsage, NamesKeepTheirOrderAmongOptions) {
  const std::string maize = kExamples + "/maize.txt";
  const std::string beech = kExamples + "/beech.dat";
  // --format=csv stands after two names and still applies to them. Behind "--" the word
  // --format=json is a file that does not exist, which accounts for exit code 1, and beech is
  // named twice to show that duplicates are kept.
  const CliRun run = RunCli({beech, "--zero", "ignore", maize, "--format=csv", "--", "--format=json", beech});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // The header and one row for each of the four names; the words "--zero", "ignore" and "--" must
  // not add rows.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  const std::vector<std::string> names = {beech, maize, "--format=json", beech};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(CsvRow(lines[i + 1]).at(0), names[i]);
  EXPECT_NE(lines[3].find("File not found"), std::string::npos) << lines[3];
}

TEST(CliInput, DashReadsStandardInput) {
  const std::string maize = kExamples + "/maize.txt";
  // The same file once as standard input and once by name, so that only the name column may
  // differ.
  const CliRun piped = RunCli({"--format=csv", "-"}, maize);
  const CliRun named = RunCli({"--format=csv", maize});
  EXPECT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(Lines(piped.out).size(), 2u);
  std::vector<std::string> pipedRow = CsvRow(Lines(piped.out)[1]);
  std::vector<std::string> namedRow = CsvRow(Lines(named.out)[1]);
  EXPECT_EQ(pipedRow[0], "-");
  // The names are made equal so that the other fields can be compared as a whole row.
  pipedRow[0] = namedRow[0];
  EXPECT_EQ(pipedRow, namedRow);
  EXPECT_EQ(piped.err, "-:1: unreadable line skipped\n");

  // A second '-' finds standard input used up.
  const CliRun twice = RunCli({"--format=csv", "-", "-"}, maize);
  // The second read meets the end of the input at once, which counts as a file without records and
  // so as a failure.
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(Lines(twice.out).at(2), "-,,,,0,no records in -");
}

TEST(CliCsv, FileNamesAreQuotedWhenNeeded) {
  ScratchDir dir;
  // The name holds a comma and quotes, which both force quoting; the quotes must also be doubled
  // inside the field.
  const std::string name = dir.Write("plot 1, \"north\".txt", ReadAll(kExamples + "/maize.txt"));
  const CliRun run = RunCli({"--format=csv", name});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].rfind("\"" + dir.Path("plot 1, \"\"north\"\".txt") + "\",", 0), 0u) << rows[1];
  // Taking the row apart with CsvRow must give the original name back, the other direction of the
  // check above.
  EXPECT_EQ(CsvRow(rows[1]).at(0), name);

  EXPECT_EQ(cli::CsvField("plain"), "plain");
  // A line break, a carriage return or a comma is each enough to put a field in quotes, as the
  // last three of these calls show, while a plain word stays as it is.
  EXPECT_EQ(cli::CsvField("a\nb"), "\"a\nb\"");
  EXPECT_EQ(cli::CsvField("cr\r"), "\"cr\r\"");
  EXPECT_EQ(cli::CsvField("'1,5' is not a valid floating point value"),
            "\"'1,5' is not a valid floating point value\"");
}

TEST(CliCsv, NumbersIgnoreTheLocale) {
  // The decimal separator of the German locale must not leak into the CSV.
  // The build tree holds the locale (tests/BuildTestLocale.cmake), so the
  // test runs where the system has not generated it.
  const std::string locales = DURORIDU_TEST_LOCALES;
  if (access((locales + "/de_DE.UTF-8/LC_NUMERIC").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "NOT RUN: localedef could not build de_DE.UTF-8 (install the locales package)";
  }
  // LOCPATH tells the C library where to look for locales, and LC_ALL outranks the other locale
  // variables. Both are set before RunCli so that the child can take them over.
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // The locale is really there: its decimal point is a comma.
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  // Without these checks a locale that failed to load could leave the point in use, and the test
  // would pass without having tried a comma.
  ASSERT_NE(german, nullptr);
  EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, german), ",");
  freelocale(german);
  const std::string maize = kExamples + "/maize.txt";
  // The option is written with a point too, so the run covers reading a number under the comma
  // locale as well as writing one.
  const CliRun run = RunCli({"--format=csv", "--min-angle=20.5", maize});
  // The core's own texts in this process, with the C library switched to
  // the comma locale as Python's locale.setlocale does.
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.1f", 20.5);
  EXPECT_STREQ(printed, "20,5") << "the comma locale is in force";
  TMeasurementTable table;
  table.MeasurementCount = 2;
  table[1] = {7.0, 0.3, 0.0};
  table[2] = {38.0, 0.2, 0.0};
  AnalysisOptions options;
  options.MinAngle = 20.5;
  // The option's number appears in the text of the report, so this shows that the analysis itself,
  // and not only the CSV writer, keeps the point.
  const CanopyReport report = AnalyseCanopy(table, options);
  EXPECT_EQ(report.Selection, "angles from 20.5°");
  EXPECT_EQ(FormatNumber(0.25, {NumberFormat::Style::Fixed, 4, '.'}), "0.2500");
  // Locale and environment belong to the whole process, so they are put back before later tests
  // format numbers or start children.
  std::setlocale(LC_ALL, "C");
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  EXPECT_EQ(run.status, 0);
  // A decimal comma without quotes would split its number into two fields and raise the count
  // above six.
  EXPECT_EQ(CsvRow(Lines(run.out).at(1)).size(), 6u) << run.out;
  EXPECT_EQ(FormatRoundTrip(0.1), "0.10000000000000001");
  // No figure is ever written as "-0".
  EXPECT_EQ(FormatRoundTrip(-0.0), "0");
  EXPECT_EQ(FormatRoundTrip(2.5), "2.5");
}

// Starts duroridu-cli with SIGINT and SIGPIPE at their default actions (as
// from an interactive shell), standard input /dev/null, standard output on
// `outFd` and standard error into `errPath`. Returns its process id.
pid_t StartCli(const std::vector<std::string>& args, int outFd, const std::string& errPath) {
  // The descriptor in outFd is still the caller's to close, and the caller must also wait for the
  // process.
  test::ChildStreams streams;
  streams.stdoutFd = outFd;
  streams.stderrPath = errPath;
  streams.defaultSignals = true;
  int spawned = 0;
  const pid_t pid = test::StartChild(DURORIDU_CLI, args, streams, spawned);
  // The failure is only recorded here. Callers check that the process id is positive before they
  // signal or wait for it.
  if (spawned != 0) ADD_FAILURE() << "cannot start " << DURORIDU_CLI << ": " << std::strerror(spawned);
  return pid;
}

TEST(CliInput, AFifoIsReadLikeCatWaitingForItsWriterUntilCtrlC) {
  ScratchDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // O_CLOEXEC keeps this descriptor from leaking into the child under its own number; the child
  // gets it as standard output only. It stays open for the second child below.
  const int out = open(dir.Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);

  // A writer that comes after the program started: its data is read.
  const pid_t reader = StartCli({"--format=csv", fifo}, out, dir.Path("err"));
  ASSERT_GT(reader, 0);
  // The pause lets the program reach the FIFO first. The outcome does not hang on it, because
  // opening a FIFO for writing waits until a reader has it open.
  usleep(100 * 1000);
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string maize = ReadAll(kExamples + "/maize.txt");
  ASSERT_EQ(write(writer, maize.data(), maize.size()), static_cast<ssize_t>(maize.size()));
  // Closing the only writing end is what gives the program its end of file. Without it the program
  // would go on reading and waitpid would not return.
  close(writer);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(dir.Path("err"));
  std::vector<std::string> fifoRow = CsvRow(Lines(ReadAll(dir.Path("out"))).at(1));
  std::vector<std::string> fileRow =
      CsvRow(Lines(RunCli({"--format=csv", kExamples + "/maize.txt"}).out).at(1));
  EXPECT_EQ(fifoRow.at(0), fifo);
  // The name is the one field that must differ, so it is levelled before the rows are compared.
  fifoRow[0] = fileRow.at(0);
  EXPECT_EQ(fifoRow, fileRow);

  // No writer ever: the program waits until Ctrl-C ends it.
  const pid_t waiting = StartCli({fifo}, out, dir.Path("err"));
  ASSERT_GT(waiting, 0);
  usleep(100 * 1000);
  ASSERT_EQ(kill(waiting, SIGINT), 0);
  ASSERT_EQ(waitpid(waiting, &status, 0), waiting);
  // The process has to die of the signal itself, not turn it into an exit code; a shell that
  // started it can then see that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  close(out);
}

TEST(CliInput, DevicesAreRefusedNotReadForEver) {
  const std::string maize = kExamples + "/maize.txt";
  // /dev/zero never ends, so a program that tried to read it as a file would hang here instead of
  // reporting.
  const CliRun named = RunCli({"/dev/zero", maize});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "duroridu-cli: /dev/zero: Not a measurement file: this is a device\n" + maize +
                           ":1: unreadable line skipped\n");
  EXPECT_EQ(Lines(named.out).at(0), maize) << "the other files still run";
  // The same device as standard input has no name to go by, so the refusal has to come from the
  // kind of the opened input.
  const CliRun dash = RunCli({"-"}, "/dev/zero");
  EXPECT_EQ(dash.status, 1);
  EXPECT_EQ(dash.err, "duroridu-cli: -: Not a measurement file: this is a device\n");
}

TEST(CliOutput, ABrokenPipeEndsTheProgramAsItEndsOtherFilters) {
  // With SIGPIPE at its default action the program dies of it, as cat does
  // (status 141 in the shell); where the signal is ignored, the failed write
  // is reported and the exit status is 1.
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
    ScratchDir dir;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);  // nobody reads: the first write breaks the pipe
    std::vector<std::string> args;
    for (int i = 0; i < 50; ++i) args.push_back(kExamples + "/maize.txt");
    pid_t pid = -1;
    if (ignored) {
      // An ignored signal stays ignored across exec; StartCli only resets
      // SIGPIPE when asked, so start this one by hand.
      struct sigaction ignore {
      }, saved{};
      // The declaration above makes two zeroed structures, ignore and saved; the second takes the
      // old setting so that it can be restored.
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, &saved);
      test::ChildStreams streams;
      streams.stdoutFd = ends[1];
      streams.stderrPath = dir.Path("err");
      int spawned = 0;
      // defaultSignals is left unset here, so the child keeps the ignored SIGPIPE of this process,
      // unlike one started through StartCli.
      pid = test::StartChild(DURORIDU_CLI, args, streams, spawned);
      EXPECT_EQ(spawned, 0);
      // Restored as soon as the child is started, so that only the child goes on ignoring the
      // signal and the rest of the tests do not.
      sigaction(SIGPIPE, &saved, nullptr);
    } else {
      pid = StartCli(args, ends[1], dir.Path("err"));
    }
    close(ends[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (ignored) {
      // With the signal ignored the write returns an error, which the program can report, so it
      // exits normally with 1.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_NE(ReadAll(dir.Path("err")).find("cannot write the results"), std::string::npos);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    }
  }
}

// The canopy analysis: JSON of every example against the analysis in this
// process, a failing file among good ones, and the readable report.
TEST(CliAnalysis, JsonHoldsEveryFileAndTheInProcessAnalysis) {
  std::vector<std::string> files = ExampleFiles();
  const std::string missing = kExamples + "/no-such-file.txt";
  // The missing file goes in second place, so there is a good file before it and others after it.
  files.insert(files.begin() + 1, missing);
  std::vector<std::string> args{"--format=json"};
  args.insert(args.end(), files.begin(), files.end());
  const CliRun run = RunCli(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("duroridu-cli: " + missing + ": File not found\n"), std::string::npos) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  ASSERT_TRUE(document.is_array());
  // A failing file keeps its place in the array, which lets the loop compare document[i] with
  // files[i].
  ASSERT_EQ(document.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const nlohmann::json& file = document[i];
    EXPECT_EQ(file["file"], files[i]);
    if (files[i] == missing) {
      EXPECT_EQ(file["error"], "File not found");
      // The keys are there with null values, so a reader of the JSON finds the same fields for a
      // failed file as for a good one.
      EXPECT_TRUE(file["x"].is_null() && file["rings"].is_null() && file["fit"].is_null());
      continue;
    }
    const Reference reference = InProcess(files[i]);
    const CanopyReport report = AnalyseCanopy(reference.table);
    ASSERT_TRUE(report.Triple);
    EXPECT_TRUE(file["error"].is_null());
    EXPECT_EQ(file["records"], reference.table.MeasurementCount);
    // The numbers are compared for equality without a tolerance, so the JSON text must carry
    // enough digits to give back the same double.
    EXPECT_EQ(file["x"].get<double>(), reference.outcome.Result->X);
    EXPECT_EQ(file["lai"].get<double>(), reference.outcome.Result->LAI);
    EXPECT_EQ(file["mla"].get<double>(), reference.outcome.Result->MLA);
    EXPECT_EQ(file["miller_lai"].get<double>(), *report.MillerLAI.Value);
    EXPECT_EQ(file["fit"].size(), static_cast<std::size_t>(reference.table.MeasurementCount));
    // The interval must be null exactly when the analysis has none, not merely absent or empty.
    EXPECT_EQ(file["interval"].is_null(), !report.Uncertainty.Value);
    if (report.Uncertainty.Value) {
      // The interval rests on random draws, so equal bounds also show that the program and
      // AnalyseCanopy use the same number of draws and random state by default.
      EXPECT_EQ(file["interval"]["x"][0].get<double>(), report.Uncertainty.Value->X[0]);
    }
  }
}

// Runs duroridu-cli on `count` copies of `file` with standard output going
// nowhere; its peak resident memory in KiB.
long PeakMemoryKib(const std::vector<std::string>& options, const std::string& file, int count,
                   const std::string& errPath) {
  std::vector<std::string> args = options;
  args.insert(args.end(), static_cast<std::size_t>(count), file);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = StartCli(args, out, errPath);
  // The child has its own copy of the descriptor by now, so this one can go.
  close(out);
  int status = 0;
  struct rusage usage {};
  // wait4 returns the usage of this one child, where a total over all children would mix in
  // earlier runs. On Linux ru_maxrss is in KiB. A failed start or wait gives -1, which no real
  // peak can be.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(errPath);
  return usage.ru_maxrss;
}

TEST(CliJson, MemoryStaysFlatInTheNumberOfFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the peak grows with the work done";
#endif
  ScratchDir dir;
  // The name is one letter because the path is repeated 20,000 times on the command line, and the
  // arguments count towards both the memory measured and the limit of the system.
  const std::string file = dir.Write("m", "7 0.31\n23 0.28\n38 0.24\n53 0.16\n68 0.05\n");
  const long few = PeakMemoryKib({"--format=json", "--draws=0"}, file, 200, dir.Path("err"));
  // 19,800 more files at 13 KiB each would add about 250 MiB, far above the 8 MiB allowed below,
  // so holding the document in memory cannot pass unnoticed.
  const long many = PeakMemoryKib({"--format=json", "--draws=0"}, file, 20000, dir.Path("err"));
  ASSERT_GT(few, 0);
  // The arguments themselves take about 3 MiB; a document held until the
  // end took some 13 KiB a file (260 MiB here).
  EXPECT_LT(many - few, 8 * 1024) << few << " KiB for 200 files, " << many << " KiB for 20,000";
}

TEST(CliJson, AnInterruptKeepsEveryFinishedObject) {
  ScratchDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string maize = kExamples + "/maize.txt";
  const std::string beech = kExamples + "/beech.dat";
  // A full run over the same two files gives the objects that the interrupted runs must have
  // written.
  const nlohmann::json whole =
      nlohmann::json::parse(RunCli({"--format=json", "--draws=0", maize, beech}).out);
  // Both formats are tried, each with its own signal, so that Ctrl-C and a plain kill are covered
  // in one test.
  for (const auto& [format, signal] : {std::pair{"--format=json", SIGINT}, {"--format=jsonl", SIGTERM}}) {
    SCOPED_TRACE(format);
    const std::string outPath = dir.Path("out");
    // The path is used again in the second round; O_TRUNC removes what the first one left there.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Two files done, then a wait for a FIFO without a writer.
    const pid_t pid = StartCli({format, "--draws=0", maize, beech, fifo}, out, dir.Path("err"));
    close(out);
    ASSERT_GT(pid, 0);
    // The pause has to be long enough for both files to be analysed and written, since the signal
    // ends the program wherever it is.
    usleep(300 * 1000);
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    const std::string text = ReadAll(outPath);
    nlohmann::json finished = nlohmann::json::array();
    if (std::string(format) == "--format=json") {
      // The array is cut after the last finished object.
      ASSERT_EQ(text.back(), '}') << text;
      // Adding the closing bracket must be all it takes to make the cut array valid. A trailing
      // comma or half an object would make the parser throw.
      finished = nlohmann::json::parse(text + "\n]");
    } else {
      // Each line is complete in itself, so this format needs no repair after an interruption.
      for (const std::string& line : Lines(text)) finished.push_back(nlohmann::json::parse(line));
    }
    // A signal at its default action discards what the program still holds in its own buffers.
    // Equality therefore requires that each finished object was written out before the next file
    // was opened.
    EXPECT_EQ(finished, whole);
  }
}

TEST(CliJson, NamesThatAreNotUtf8KeepTheirBytes) {
  ScratchDir dir;
  const std::string records = "7 0.31\n23 0.28\n38 0.24\n53 0.16\n68 0.05\n";
  // Two names that read the same with U+FFFD, a surrogate, an overlong
  // slash, and a name that is UTF-8.
  const std::vector<std::string> names = {"bad\xff.txt", "bad\xfe.txt", "sur\xed\xa0\x80.txt",
                                          "long\xc0\xaf.txt", "ok\xc3\xa9.txt"};
  std::vector<std::string> args = {"--format=json", "--draws=0"};
  // The two options come first, so the path of names[i] is args[i + 2], which the loop below
  // relies on.
  for (const std::string& name : names) args.push_back(dir.Write(name, records));
  const CliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json objects = nlohmann::json::parse(run.out);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const nlohmann::json& object = objects.at(i);
    const std::string path = args[i + 2];
    // Only the last name is valid UTF-8. It must appear unchanged and without file_bytes, so that
    // the extra key marks just the names that could not be kept as text.
    if (i + 1 == names.size()) {
      EXPECT_EQ(object.at("file"), path);
      EXPECT_FALSE(object.contains("file_bytes"));
      continue;
    }
    // The three bytes are U+FFFD in UTF-8, the sign put in place of what cannot be decoded. Two
    // different names can look alike after that, which is why the bytes are needed too.
    EXPECT_NE(object.at("file").get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
    const std::string hex = object.at("file_bytes");
    std::string bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
      // Two hexadecimal digits make one byte: "ff" gives 255, which the cast stores as the byte
      // 0xff.
      bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    }
    EXPECT_EQ(bytes, path) << "the bytes name the file again";
    EXPECT_EQ(Lines(RunCli({"--format=csv", bytes}).out).size(), 2u);
  }
}

TEST(CliJson, JsonLinesHoldTheArraysObjects) {
  const std::vector<std::string> files = {kExamples + "/maize.txt", kData + "/no-such-file.txt",
                                          kExamples + "/poplar-walks.txt"};
  std::vector<std::string> json = {"--format=json", "--draws=50"};
  json.insert(json.end(), files.begin(), files.end());
  const CliRun array = RunCli(json);
  // Only the first argument changes, so the number of draws and the files stay the same in both
  // runs.
  json[0] = "--format=jsonl";
  const CliRun lines = RunCli(json);
  EXPECT_EQ(lines.status, 1);
  // The layout of the output must not affect the messages, here those on the missing file and on
  // skipped lines.
  EXPECT_EQ(lines.err, array.err);
  const std::vector<std::string> rows = Lines(lines.out);
  ASSERT_EQ(rows.size(), files.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each row is parsed by itself, so an object spread over several lines would fail, while
    // spacing inside it does not matter.
    EXPECT_EQ(nlohmann::json::parse(rows[i]), nlohmann::json::parse(array.out).at(i));
  }
}

TEST(CliText, NamesWithControlCharactersAreQuotedInTextAndMessages) {
  ScratchDir dir;
  // The line break in the name would otherwise start a line that looks like part of a result, and
  // the escape sequence would clear the terminal.
  const std::string forged = dir.Write("ring\nX-value\x1b[2J.txt", ReadAll(kExamples + "/zero-ring.txt"));
  // The expected text holds a backslash and a letter or octal digits in place of the control
  // characters, inside $'...', which shells such as bash turn back into the real name.
  const std::string shown = "$'" + dir.Path("ring\\nX-value\\033[2J.txt") + "'";
  const std::string missing = dir.Path("gone\r.txt");
  const CliRun text = RunCli({forged, missing});
  EXPECT_EQ(text.status, 1);
  // Still name, captions and values: the line break inside the name must not add a fourth line.
  EXPECT_EQ(Lines(text.out).size(), 3u) << text.out;
  EXPECT_EQ(Lines(text.out).at(0), shown);
  EXPECT_EQ(text.err, shown + ":1: unreadable line skipped\n" + shown +
                          ":11: zero transmittance set to 0.000001\n" + "duroridu-cli: $'" +
                          dir.Path("gone\\r.txt") + "': File not found\n");
  // CSV keeps the name itself, quoted per RFC 4180.
  const CliRun csv = RunCli({"--format=csv", forged});
  // The match must begin at the line break that ends the header, so the quoted name directly
  // follows it. Lines cannot be used here, as the name itself contains a line break.
  EXPECT_EQ(csv.out.find("\n\"" + forged + "\","), std::string("file,x,lai,mla,records,error").size())
      << csv.out;
}

TEST(CliAnalysis, ReportKeepsTheResultLinesAndSelectsRecords) {
  const std::string maize = kExamples + "/maize.txt";
  const CliRun run = RunCli({"--report", "--drop-rings=5", "--draws=100", maize});
  EXPECT_EQ(run.status, 0) << run.err;
  TMeasurementTable four = InProcess(maize).table;
  // Lowering the count is enough to leave out the last record, because the entries beyond it are
  // not part of the measurement.
  four.MeasurementCount = 4;  // ring 5 is the last record
  const TInversionOutcome exact = InvertCanopy(four);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], maize);
  EXPECT_EQ(lines[1], kCaptions);
  // The headline values must be those of the four remaining rings; a report that dropped the ring
  // only from the analysis below would show the result of all five.
  EXPECT_EQ(lines[2], ValueLine(*exact.Result));
  EXPECT_EQ(lines[3], "Records used: 4 of 5 (ring 5 dropped)");
  for (const char* label :
       {"Rings (weights: current)", "RMSE of ln T:", "SE of LAI (joint fit):", "SE of X (joint fit):",
        "Exact mean leaf angle:", "Miller's LAI (current):", "LAI at 57.5 degrees:", "Clumping index:",
        "DIFN:", "95% interval:", "(100 draws, random state 1;", "Weighted fit:"}) {
    EXPECT_NE(run.out.find(label), std::string::npos) << label;
  }
  EXPECT_NE(run.out.find("- (needs a ring with 2 or more readings)"), std::string::npos);

  // CSV: the six columns as before, then the analysis.
  const CliRun csv = RunCli({"--format=csv", "--report", "--draws=0", maize});
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(
      rows[0],
      "file,x,lai,mla,records,error,x_at_bound,rmse_log_t,se_lai,miller_lai,difn,lai_57,clumping,x_lo,x_hi,"
      "lai_lo,lai_hi,mla_lo,mla_hi,distinct_views,lai_star,se_x,dof,mla_exact,weighted_x,weighted_lai,"
      "weighted_se_x,weighted_se_lai,weighted_p");
  const std::vector<std::string> cells = CsvRow(rows[1]);
  // The six plain columns and 23 of the analysis. The fixed positions below count from 0 and have
  // to move if a column is put in before them.
  ASSERT_EQ(cells.size(), 29u);
  EXPECT_EQ(cells[19], "5");  // distinct views of the five rings
  // Five records less the two fitted quantities, X and LAI. No ring is dropped in this second run.
  EXPECT_EQ(cells[22], "3");  // degrees of freedom
  EXPECT_EQ(cells[6], "false");
  EXPECT_EQ(cells[12], "");  // no clumping with one reading per ring
  EXPECT_EQ(cells[13], "");  // no draws
  // --report adds columns only; the X of the plain output must stay the same to the last bit.
  EXPECT_EQ(std::strtod(cells[1].c_str(), nullptr), InProcess(maize).outcome.Result->X);
}

// One view angle: the plain output keeps the triple, standard error warns,
// and the JSON marks X and MLA as not determined with the warning listed.
TEST(CliAnalysis, OneViewAngleWarnsAndKeepsTheTriple) {
  const std::string file = kData + "/one-angle.txt";
  const CliRun plain = RunCli({file});
  // The doubtful X is a warning and not a failure, so the run still counts as successful.
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("   0.926        2.308           59.976"), std::string::npos) << plain.out;
  EXPECT_NE(plain.err.find("one-angle.txt: warning: X is not determined"), std::string::npos) << plain.err;
  const CliRun json = RunCli({"--format=json", file});
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed[0]["x_determined"], "no");
  EXPECT_EQ(parsed[0]["reasons"]["x"], "not determined: one view angle");
  ASSERT_EQ(parsed[0]["warnings"].size(), 1u);
  EXPECT_EQ(parsed[0]["warnings"][0]["line"], 0);
  // The same sentence is given in both places, so a change to one text alone fails here.
  EXPECT_EQ(parsed[0]["cautions"][0], parsed[0]["warnings"][0]["text"]);
}

TEST(CliAnalysis, RandomStatesReproduceTheInterval) {
  const std::string birch = kExamples + "/birch-two-headers.txt";
  // The extra options go in before the file name, and the run's first object supplies the
  // interval, which is null when there are no draws.
  const auto interval = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--format=json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(birch);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out)[0]["interval"];
  };
  const nlohmann::json first = interval({"--draws=200"});
  // Leaving the state out must mean state 1, and the whole interval is compared, its settings
  // included.
  EXPECT_EQ(first, interval({"--draws=200", "--random-state=1"}));
  EXPECT_EQ(first["random_state"], 1);
  EXPECT_EQ(first["draws"], 200);
  // Only the LAI bounds are compared, because the two intervals would differ in their random_state
  // field in any case.
  EXPECT_NE(first["lai"], interval({"--draws=200", "--random-state=2"})["lai"]);
  EXPECT_TRUE(interval({"--draws=0"}).is_null());
}

TEST(CliAnalysis, BadAnalysisOptionsAreUsageErrors) {
  const std::string good = kExamples + "/maize.txt";
  // Each refused with a message that begins with the option it names.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--drop-rings=0", good}, "--drop-rings: '0' is not a list"},
      {{"--drop-rings=1,,2", good}, "--drop-rings: "},
      {{"--drop-rings=a", good}, "--drop-rings: "},
      {{"--drop-rings=", good}, "--drop-rings: the value is missing"},
      {{"--min-angle=", "50", good}, "--min-angle: the value is missing"},  // not --min-angle=50
      {{"--draws=", "5", good}, "--draws: the value is missing"},
      {{"--min-angle=nan", good}, "--min-angle: 'nan' is not a plain decimal number"},
      {{"--min-angle=50", "--max-angle=40", good}, "--min-angle is above --max-angle"},
      {{"--draws=-1", good}, "--draws: '-1' is not a whole number"},
      {{"--draws=1000001", good}, "--draws: '1000001' is too large"},
      {{"--weights=latest", good}, "--weights: 'latest' is not 'current' or 'earlier'"},
      {{"--random-state=x", good}, "--random-state: 'x' is not a whole number"},
      {{"--random-state=-1", good}, "--random-state: "},
      {{"--random-state=18446744073709551616", good}, "--random-state: '18446744073709551616' is too large"},
      {{"--sd-kind=SD", good}, "--sd-kind: 'SD' is not 'sd' or 'se'"},
      // Plain decimal only: no hex, no C99 hex floats, no octal surprise.
      {{"--draws=0x10", good}, "--draws: '0x10' is not a whole number"},
      {{"--max-angle=0x1p5", good}, "--max-angle: '0x1p5' is not a plain decimal number"},
      {{"--min-angle=inf", good}, "--min-angle: 'inf' is not"},
      {{"--min-angle=.", good}, "--min-angle: '.' is not"},
      {{"--max-angle=1e-400", good}, "--max-angle: '1e-400' is too small to be told from 0"},
      {{"--max-angle=1e400", good}, "--max-angle: '1e400' is too large"},
      // An empty value given as its own argument.
      {{"--min-angle", "", good}, "--min-angle: the value is empty"},
      {{"--max-angle", "", good}, "--max-angle: the value is empty"},
      {{"--draws", "", good}, "--draws: the value is empty"},
      {{"--random-state", "", good}, "--random-state: the value is empty"},
      {{"--weights", "", good}, "--weights: the value is empty"},
      {{"--drop-rings", "", good}, "--drop-rings: the value is empty"},
      // A value is quoted as file names are: no escape or line break gets through.
      {{"--zero=x\x1b[31mRED\nforged.txt: error: fake", good},
       "--zero: $'x\\033[31mRED\\nforged.txt: error: fake' is not"},
      {{"--min-angle=\n5", good}, "--min-angle: $'\\n5' is not"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[0]);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The message must start with the option's name, so a command line with several options shows
    // which one is wrong.
    EXPECT_EQ(run.err.rfind("duroridu-cli: " + message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    // No raw escape character may reach the terminal, even when the value quoted in the message
    // contains one.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  }
  // Leading zeros are decimal: 0100 draws are a hundred, not 64.
  const CliRun decimal =
      RunCli({"--format=json", "--draws=0100", "--random-state=010", kExamples + "/poplar-walks.txt"});
  // Read as octal, 0100 would be 64 draws, and 010 in the next check would be state 8.
  EXPECT_NE(decimal.out.find("\"draws\": 100,"), std::string::npos) << decimal.out << decimal.err;
  EXPECT_NE(decimal.out.find("\"random_state\": 10"), std::string::npos) << decimal.out;
  // A ring that is not there fails the file, not the run.
  const CliRun missingRing = RunCli({"--drop-rings=9", good});
  // Which rings exist is known only after the file has been read, so this counts as a failing file
  // with code 1 and not as a wrong command line.
  EXPECT_EQ(missingRing.status, 1);
  EXPECT_NE(missingRing.err.find(": there is no ring 9 to drop: the records have 5 rings"), std::string::npos)
      << missingRing.err;
}

TEST(CliQuestions, WarningsAreReportedAndKept) {
  ScriptQuestions questions(ZeroChoice{});
  questions.Warn(3, "angle 95 lies outside 0 to 89 degrees");
  questions.LineSkipped(4);
  questions.Warn(7, "second");
  // Notes holds warnings and skipped lines together in the order of the calls, with "warning: "
  // put before the text of a warning.
  const std::vector<ReaderWarning>& notes = questions.Notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].Text, "warning: angle 95 lies outside 0 to 89 degrees");
  EXPECT_EQ(notes[1].Line, 4);
  EXPECT_EQ(notes[1].Text, "unreadable line skipped");
  const std::vector<ReaderWarning> kept = questions.Warnings();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].Line, 7);
  EXPECT_EQ(kept[1].Text, "second");
}

TEST(CliText, AnXAtASearchBoundIsWarnedOfInTextAndCsv) {
  const std::string ring = kExamples + "/zero-ring.txt";
  const std::string warning =
      "duroridu-cli: " + ring + ": warning: X = 0.103516 is at the edge of the search";
  // 1e-320 is above zero and so is accepted, but its logarithm is about -737, which pulls the fit
  // to the lower end of the search. The rows vary the format, the report and the selection, since
  // each of them must warn.
  const std::vector<std::vector<std::string>> atBound = {
      {"--zero=1e-320", ring},
      {"--zero=1e-320", "--format=csv", ring},
      {"--zero=1e-320", "--report", "--draws=0", ring},
      {"--zero=1e-320", "--format=csv", "--min-angle=5", ring},
  };
  for (const auto& args : atBound) {
    const CliRun run = RunCli(args);
    // An X at the bound is still a result, so the exit code stays 0.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(warning), std::string::npos) << args[1] << "\n" << run.err;
  }
  // Inside the interval, and in JSON (which has x_at_bound), nothing is said.
  EXPECT_EQ(RunCli({ring}).err.find("search interval"), std::string::npos);
  const CliRun json = RunCli({"--zero=1e-320", "--format=json", "--draws=0", ring});
  EXPECT_EQ(json.err.find("search interval"), std::string::npos);
  // A program that reads the JSON gets the same fact as a field, which is why the warning on
  // standard error can be left out there.
  EXPECT_TRUE(nlohmann::json::parse(json.out).at(0).at("x_at_bound").get<bool>());
}

TEST(CliText, AReaderWarningReachesStandardErrorAndKeepsTheResult) {
  ScratchDir dir;
  const std::string file = dir.Write("ninety.txt", "Angle T\n7 0.29\n23 0.25\n90 0.1\n68 0.04\n");
  const CliRun run = RunCli({file});
  EXPECT_EQ(run.status, 0) << run.err;
  // The 90 degree record drives X to the upper end of the search.
  EXPECT_EQ(run.err, file + ":1: unreadable line skipped\n" + file +
                         ":4: warning: view angle 90 is outside [0, 89] degrees\nduroridu-cli: " + file +
                         ": warning: X = 9.99561 is at the edge of the search interval 0.1 to 10: X, LAI and "
                         "MLA are limits, not estimates\n");
  // The three lines show that the record was warned of and the result still printed.
  EXPECT_EQ(Lines(run.out).size(), 3u);
  // The examples give none.
  EXPECT_EQ(RunCli({kExamples + "/maize.txt"}).err.find("warning"), std::string::npos);
}

}  // namespace
}  // namespace duroridu
