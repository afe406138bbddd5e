// The measurement file reader on bytes held in memory: token and line rules,
// header lines, the correction of zero transmittances, and the state a read
// leaves behind however it ends.
#include "input/MeasurementReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/FakeQuestions.h"
#include "util/PowerOfTen.h"

namespace duroridu {
namespace {

using namespace std::string_literals;

constexpr double kDefault = 0.000001;

using Record = std::array<double, 3>;  // angle, transmittance, third value

struct Outcome {
  TMeasurementTable table;
  std::vector<Record> records;  // slots 1..MeasurementCount
  std::string error;            // empty when the read completed
  bool closed = false;
};

Outcome Read(const std::string& bytes, ScriptedQuestions& questions) {
  Outcome out;
  MeasurementFile file = MeasurementFile::FromBytes(bytes);
  try {
    ReadMeasurements(file, questions, out.table);
  } catch (const CommandError& e) {
    out.error = e.what();
  }
  out.closed = !file.IsOpen();
  for (int slot = 1; slot <= out.table.MeasurementCount; ++slot) {
    const TMeasurement& m = out.table[slot];
    out.records.push_back({m.Angle, m.Transmittance, m.Extra});
  }
  return out;
}

// Every slot after the records must still be untouched (zero).
void ExpectSlotsAfterCountUntouched(const TMeasurementTable& table) {
  for (int slot = table.MeasurementCount + 1; slot <= TMeasurementTable::kSlots; ++slot) {
    const TMeasurement& m = table[slot];
    EXPECT_TRUE(m.Angle == 0.0 && m.Transmittance == 0.0 && m.Extra == 0.0) << "slot " << slot;
  }
}

std::string Records(int count, const char* lineEnd = "\n") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + " 0." + std::to_string(i) + lineEnd;
  return text;
}

// ---------------------------------------------------------------------------
// ParseFileNumber

TEST(ParseFileNumber, AcceptsTheNumberSyntax) {
  const struct {
    const char* token;
    long double value;
  } cases[] = {
      {"5.", 5.0L},
      {".5", 0.5L},
      {"+.5", 0.5L},
      {"-2.25", -2.25L},
      {"1E-3", 1.0L / 1000.0L},
      {"12e-1", 12.0L / 10.0L},
      {"1e+2", 100.0L},
      {"007", 7.0L},
      {".", 0.0L},
      {"E7", 0.0L},
      {"+E5", 0.0L},
      {"0.0e0", 0.0L},
      {"1e400", 1.0L * PowerOfTen(400)},
      {"1E-400", 1.0L / PowerOfTen(400)},
      {"25E-5119", 0.0L},  // far below the double range
  };
  for (const auto& c : cases) {
    const std::optional<Extended> value = ParseFileNumber(c.token);
    ASSERT_TRUE(value.has_value()) << c.token;
    EXPECT_EQ(*value, c.value) << c.token;
  }
}

TEST(ParseFileNumber, RejectsEverythingElse) {
  for (const char* token : {"+",
                            "-",
                            "E",
                            "e",
                            "1e",
                            "1e+",
                            "1E-",
                            "1,5",
                            "2.5.1",
                            "0x1A",
                            "12abc",
                            "inf",
                            "nan",
                            "1D3",
                            "--1",
                            "+-1",
                            "1e1.5",
                            " 1",
                            "1 ",
                            "\xEF\xBB\xBF"
                            "1",
                            ""}) {
    EXPECT_FALSE(ParseFileNumber(token).has_value()) << token;
  }
  EXPECT_FALSE(ParseFileNumber(std::string(65, '1')).has_value()) << "longer than a token";
  EXPECT_TRUE(ParseFileNumber(std::string(64, '1')).has_value());
}

TEST(ParseFileNumber, KeepsTheSignOfZeroAndInfinity) {
  const std::optional<Extended> minusZero = ParseFileNumber("-0");
  ASSERT_TRUE(minusZero.has_value());
  EXPECT_EQ(*minusZero, 0.0L);
  EXPECT_TRUE(std::signbit(*minusZero));
  EXPECT_TRUE(std::signbit(*ParseFileNumber("-E7")));
  EXPECT_FALSE(std::signbit(*ParseFileNumber("E7")));
  EXPECT_TRUE(std::signbit(*ParseFileNumber("-1e-5120")));
}

TEST(ParseFileNumber, PowersBeyondTheLimits) {
  const struct {
    const char* token;
    long double value;
  } cases[] = {
      {"1e5120", HUGE_VALL},
      {"-1e5120", -HUGE_VALL},
      {"0e5120", HUGE_VALL},         // "whatever m is"
      {"1e99999999999", HUGE_VALL},  // exponent digits beyond any int
      {"1e-5120", 0.0L},
      {"1e-99999999999", 0.0L},
      {"0e4933", 0.0L},
      {"0e5119", 0.0L},  // a zero mantissa never overflows
      {"1e4932", 1.0L * PowerOfTen(4932)},
  };
  for (const auto& c : cases) {
    const std::optional<Extended> value = ParseFileNumber(c.token);
    ASSERT_TRUE(value.has_value()) << c.token;
    EXPECT_EQ(*value, c.value) << c.token;
  }
}

TEST(ParseFileNumber, OverflowsTheExtendedRange) {
  for (const char* token : {"1e4933", "-1e5119", "99e4931", "100e5117"}) {
    EXPECT_THROW(ParseFileNumber(token), OverflowError) << token;
  }
  // The fraction digits bring the power back below the limit.
  EXPECT_NO_THROW(ParseFileNumber("1.0e4932"));
}

// ---------------------------------------------------------------------------
// ClearMeasurements

TEST(ClearMeasurements, ZeroesTheUsedSlotsAndTheCount) {
  TMeasurementTable table;
  for (int slot = 1; slot <= 4; ++slot) table[slot] = {1.0, 2.0, 3.0};
  table.MeasurementCount = 3;
  ClearMeasurements(table);
  EXPECT_EQ(table.MeasurementCount, 0);
  for (int slot = 1; slot <= 3; ++slot)
    EXPECT_EQ(table[slot].Angle + table[slot].Transmittance + table[slot].Extra, 0.0);
  EXPECT_EQ(table[4].Angle, 1.0) << "slots beyond the count are not touched";

  table.MeasurementCount = 250;  // never beyond the table
  EXPECT_NO_THROW(ClearMeasurements(table));
  EXPECT_EQ(table[4].Angle, 0.0);
}

// ---------------------------------------------------------------------------
// ReadMeasurements: layout, header lines and zero transmittances

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Answer> dialog;
  std::vector<bool> confirm;
  std::vector<Record> records;
  std::vector<std::string> calls;
  std::string error;
};

void ExpectCase(const Case& c) {
  SCOPED_TRACE(c.name);
  ScriptedQuestions questions(c.dialog, c.confirm);
  const Outcome out = Read(c.bytes, questions);
  EXPECT_EQ(out.error, c.error);
  EXPECT_EQ(out.records, c.records);
  EXPECT_EQ(questions.calls, c.calls);
  EXPECT_TRUE(out.closed);
  ExpectSlotsAfterCountUntouched(out.table);
}

TEST(ReadMeasurements, FileLayouts) {
  const std::string digits70 = std::string(63, '0') + "5" + "000007";
  const Case cases[] = {
      {"empty file", "", {}, {}, {}, {}, ""},
      {"blanks only", " \t\r\n\n\f\v\0\x01 \x1f\n"s, {}, {}, {}, {}, ""},
      {"two columns", "10 0.5\n20\t0.25\n", {}, {}, {{10, 0.5, 0}, {20, 0.25, 0}}, {}, ""},
      {"no line end at the end", "10 0.5 3", {}, {}, {{10, 0.5, 3}}, {}, ""},
      {"first header is silent", "Angle Trans\n10 0.5\n", {}, {}, {{10, 0.5, 0}}, {"skip@1"}, ""},
      {"long header skipped whole",
       std::string(200000, 'h') + " 1 2\n10 0.5\n",
       {},
       {},
       {{10, 0.5, 0}},
       {"skip@1"},
       ""},
      {"second header asks, No goes on",
       "A B\n10 0.5\nC D\n20 0.25\nE F\n",
       {},
       {false, false},
       {{10, 0.5, 0}, {20, 0.25, 0}},
       {"skip@1", "confirm@3", "skip@3", "confirm@5", "skip@5"},
       ""},
      {"record spans lines", "10\n20 0.5\n", {}, {}, {{10, 20, 0.5}}, {}, ""},
      {"blank lines inside a record", "10\n\n\n0.5\n", {}, {}, {{10, 0.5, 0}}, {}, ""},
      {"header after a lone angle", "10\nabc\n20 0.5\n", {}, {}, {{20, 0.5, 0}}, {"skip@2"}, ""},
      {"good angle, bad transmittance", "10 abc 30\n20 0.5\n", {}, {}, {{20, 0.5, 0}}, {"skip@1"}, ""},
      {"third value and extra columns",
       "10 0.5 7 8 9\n20 0.25\n",
       {},
       {},
       {{10, 0.5, 7}, {20, 0.25, 0}},
       {},
       ""},
      {"word after the transmittance",
       "5 0.1\n10 0.5 abc\n20 0.25\n",
       {},
       {},
       {{5, 0.1, 0}},
       {},
       "Invalid numeric input"},
      {"decimal commas throughout",
       "10 1,5\n20 2,5\n30 3,5\n",
       {},
       {false, false},
       {},
       {"skip@1", "confirm@2", "skip@2", "confirm@3", "skip@3"},
       ""},
      {"Ctrl-Z ends the data",
       "10 0.5\x1a"
       "20 0.25 garbage\n",
       {},
       {},
       {{10, 0.5, 0}},
       {},
       ""},
      {"Ctrl-Z right after a token",
       "10 0.5 7\x1a"
       "8\n",
       {},
       {},
       {{10, 0.5, 7}},
       {},
       ""},
      {"Ctrl-Z inside a skipped line", "head\x1a\n10 0.5\n", {}, {}, {}, {"skip@1"}, ""},
      {"UTF-8 byte-order mark",
       "\xEF\xBB\xBF"
       "10 0.5\n20 0.25\n",
       {},
       {},
       {{20, 0.25, 0}},
       {"skip@1"},
       ""},
      {"bytes above 127 are token bytes",
       "10 0.5\n\xB0 \xB1\n20 0.25\n",
       {},
       {},
       {{10, 0.5, 0}, {20, 0.25, 0}},
       {"skip@2"},
       ""},
      {"CRLF line ends",
       "A B\r\n10 0.5 1\r\n20 0.25\r\n",
       {},
       {},
       {{10, 0.5, 1}, {20, 0.25, 0}},
       {"skip@1"},
       ""},
      {"CR alone, two columns",
       "10 0.5\r20 0.25\r30 0.125",
       {},
       {},
       {{10, 0.5, 0}, {20, 0.25, 0}, {30, 0.125, 0}},
       {},
       ""},
      {"CR alone, a third value skips to the end",
       "10 0.5 1\r20 0.25\r30 0.125\r",
       {},
       {},
       {{10, 0.5, 1}},
       {},
       ""},
      {"CR alone, a header skips to the end", "A B\r10 0.5\r", {}, {}, {}, {"skip@1"}, ""},
      {"CR ends the line before a third value",
       "10 0.5\r7 0.25\n",
       {},
       {},
       {{10, 0.5, 0}, {7, 0.25, 0}},
       {},
       ""},
      {"70 digits are 64 + 6", digits70 + "\n", {}, {}, {{5, 7, 0}}, {}, ""},
      {"1E-400 reads as zero", "1E-400 0.5\n", {}, {}, {{0, 0.5, 0}}, {}, ""},
      {"1E400 angle overflows", "5 0.1\n1E400 0.5\n", {}, {}, {{5, 0.1, 0}}, {}, "Floating point overflow"},
      {"1E400 angle overflows before a bad transmittance",
       "1E400 x\n",
       {},
       {},
       {},
       {},
       "Floating point overflow"},
      {"transmittance overflows", "5 -1.8e308\n", {}, {}, {}, {}, "Floating point overflow"},
      {"third value overflows", "5 0.1 1e309\n", {}, {}, {}, {}, "Floating point overflow"},
      {"third value overflows the extended range",
       "5 0.1 1e4933\n",
       {},
       {},
       {},
       {},
       "Floating point overflow"},
      {"subnormal values are no error", "5 4.9e-324 1e-320\n", {}, {}, {{5, 4.9e-324, 1e-320}}, {}, ""},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(ReadMeasurements, ZeroTransmittances) {
  const Case cases[] = {
      {"every zero token opens the dialog",
       "10 0\n20 -0\n30 .\n40 E7\n50 1e-400\n",
       {{2}, {2}, {2}, {2}, {2}},
       {},
       {{10, kDefault, 0}, {20, kDefault, 0}, {30, kDefault, 0}, {40, kDefault, 0}, {50, kDefault, 0}},
       {"dialog@1", "dialog@2", "dialog@3", "dialog@4", "dialog@5"},
       ""},
      {"data ends right after an angle",
       "10 0.5\n\n7",
       {{2}},
       {},
       {{10, 0.5, 0}, {7, kDefault, 0}},
       {"dialog@3"},
       ""},
      {"the line of a spanning record is its transmittance's",
       "10\n\n0 4\n",
       {{2}},
       {},
       {{10, kDefault, 4}},
       {"dialog@3"},
       ""},
      {"any other result is DEFAULT",
       "10 0\n20 0\n",
       {{7}, {0}},
       {},
       {{10, kDefault, 0}, {20, kDefault, 0}},
       {"dialog@1", "dialog@2"},
       ""},
      {"IGNORE on the last record", "10 0.5\n20 0\n", {{5}}, {}, {{10, 0.5, 0}}, {"dialog@2"}, ""},
      {"IGNORE still reads the third value and skips the line",
       "10 0 9 junk\n20 0.5\n",
       {{5}},
       {},
       {{20, 0.5, 0}},  // the ignored record's third value does not linger
       {"dialog@1"},
       ""},
      {"the dialog comes before a bad third value",
       "10 0 abc\n",
       {{2}},
       {},
       {},
       {"dialog@1"},
       "Invalid numeric input"},
      {"OK unmodified shows the error box and asks again",
       "10 0\n",
       {{1}, {1}, {1, "0.25"}},
       {},
       {{10, 0.25, 0}},
       {"dialog@1", "enter-value@1", "dialog@1", "enter-value@1", "dialog@1", "clear"},
       ""},
      {"a typed zero or negative value is kept",
       "10 0\n20 0\n",
       {{1, "0"}, {1, "-0.5"}},
       {},
       {{10, 0, 0}, {20, -0.5, 0}},
       {"dialog@1", "clear", "dialog@2", "clear"},
       ""},
      {"a value typed before DEFAULT is still modified at the next OK",
       "10 0\n20 0\n",
       {{2, "0.75"}, {1}},
       {},
       {{10, kDefault, 0}, {20, 0.75, 0}},
       {"dialog@1", "dialog@2", "clear"},
       ""},
      {"Yes to the confirmation requests the exit and the read goes on",
       "A\nB\n10 0\nC\n20 0.5\n",
       {{2}},
       {true, false},
       {{10, kDefault, 0}, {20, 0.5, 0}},
       {"skip@1", "confirm@2", "exit", "skip@2", "dialog@3", "confirm@4", "skip@4"},
       ""},
  };
  for (const Case& c : cases) ExpectCase(c);
}

TEST(ReadMeasurements, RejectedTypedTextEndsTheReadAndStaysInTheField) {
  const struct {
    const char* typed;
    const char* error;
  } cases[] = {
      {"abc", "'abc' is not a valid floating point value"},
      {"", "'' is not a valid floating point value"},  // typed, then deleted
      {"1e400", "Floating point overflow"},            // fits the extended range, not a double
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScriptedQuestions questions(std::vector<Answer>{{1, c.typed}});
    const Outcome out = Read("5 0.5\n10 0\n20 0.5\n", questions);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.records, (std::vector<Record>{{5, 0.5, 0}}));
    EXPECT_EQ(questions.text, c.typed);
    EXPECT_TRUE(questions.modified);
    EXPECT_EQ(questions.calls, (std::vector<std::string>{"dialog@2"}));
    EXPECT_TRUE(out.closed);
    ExpectSlotsAfterCountUntouched(out.table);
  }
}

// The typed correction follows the separator the questions give (the
// window's regional setting), not a setting of the core.
TEST(ReadMeasurements, TypedCorrectionReadsWithTheQuestionsSeparator) {
  ScriptedQuestions comma(std::vector<Answer>{{1, "0,25"}});
  comma.separator = ',';
  EXPECT_EQ(Read("10 0\n", comma).records, (std::vector<Record>{{10, 0.25, 0}}));
  ScriptedQuestions point(std::vector<Answer>{{1, "0,25"}});
  EXPECT_EQ(Read("10 0\n", point).error, "'0,25' is not a valid floating point value");
}

// ---------------------------------------------------------------------------
// More than the table holds

TEST(ReadMeasurements, HundredRecordsFillTheTable) {
  for (const char* tail : {"", "end of data\n", "a b\nc d\n"}) {
    SCOPED_TRACE(tail);
    ScriptedQuestions questions;
    const Outcome out = Read(Records(100) + tail, questions);
    EXPECT_EQ(out.error, "");
    ASSERT_EQ(out.table.MeasurementCount, 100);
    EXPECT_EQ(out.records.back(), (Record{100, 0.1, 0}));
    EXPECT_TRUE(out.closed);
  }
}

TEST(ReadMeasurements, MoreThanHundredRecordsKeepTheFirstHundred) {
  const Case cases[] = {
      {"a 101st record", Records(101), {}, {}, {}, {}, ""},
      {"a 101st record after header lines", Records(100) + "x y\n101 0.5\n", {}, {}, {}, {"skip@101"}, ""},
      {"a lone angle at the end", Records(100) + "5", {}, {}, {}, {}, ""},  // no dialog for it
      {"a zero transmittance", Records(100) + "5 0\n", {}, {}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedQuestions questions;
    const Outcome out = Read(c.bytes, questions);
    EXPECT_EQ(out.error, "The file holds more than 100 records; only the first 100 were read");
    EXPECT_EQ(ErrorBoxText(out.error), out.error + ".");
    ASSERT_EQ(out.table.MeasurementCount, 100);
    EXPECT_EQ(out.records.front(), (Record{1, 0.1, 0}));
    EXPECT_EQ(out.records.back(), (Record{100, 0.1, 0}));
    EXPECT_EQ(questions.calls, c.calls);
    EXPECT_TRUE(out.closed);
  }
}

TEST(ReadMeasurements, AnIgnoredRecordFreesItsSlot) {
  ScriptedQuestions questions(std::vector<Answer>{{5}});
  const Outcome out = Read(Records(50) + "0 0\n" + Records(50), questions);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.table.MeasurementCount, 100);
}

// ---------------------------------------------------------------------------
// Errors from outside the reader

class ThrowingQuestions : public ScriptedQuestions {
 public:
  CorrectionAnswer ShowCorrectionDialog(int) override { throw CommandError("dialog gone"); }
};

TEST(ReadMeasurements, AnyErrorClosesTheFileAndCountsCompletedRecords) {
  ThrowingQuestions questions;
  TMeasurementTable table;
  MeasurementFile file = MeasurementFile::FromBytes("10 0.5\n20 0.5\n30 0\n40 0.5\n");
  EXPECT_THROW(ReadMeasurements(file, questions, table), CommandError);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(table.MeasurementCount, 2);
  EXPECT_EQ(table[3].Angle, 0.0) << "the half-read record is not stored";
}

TEST(ReadMeasurements, ReadsFromSlotOneWhateverTheCountWas) {
  TMeasurementTable table;
  table.MeasurementCount = 7;
  ScriptedQuestions questions;
  MeasurementFile file = MeasurementFile::FromBytes("10 0.5\n");
  ReadMeasurements(file, questions, table);
  EXPECT_EQ(table.MeasurementCount, 1);
  EXPECT_EQ(table[1].Angle, 10.0);
}

}  // namespace
}  // namespace duroridu
