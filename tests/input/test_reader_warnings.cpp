// Warnings of the reader: data that reads by the rules but gives numbers
// that mean nothing. Each names its line; ordinary files give none, and the
// records read stay what the rules make of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "input/MeasurementReader.h"
#include "tests/support/FakeQuestions.h"

namespace duroridu {
namespace {

using namespace std::string_literals;

struct Read {
  std::vector<ReaderWarning> warnings;
  int records = 0;
};

Read ReadBytes(const std::string& bytes) {
  ScriptedQuestions log;
  TMeasurementTable table;
  MeasurementFile file = MeasurementFile::FromBytes(bytes);
  ReadMeasurements(file, log, table);
  return {log.warnings, table.MeasurementCount};
}

// The bytes of `text` in UTF-16LE with its byte order mark.
std::string Utf16(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(ReaderWarnings, NoneForTheExamplesOrOrdinaryFiles) {
  for (const auto& entry : std::filesystem::directory_iterator(DURORIDU_EXAMPLES)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    ScriptedQuestions log;
    TMeasurementTable table;
    MeasurementFile file = MeasurementFile::Open(entry.path().string());
    ReadMeasurements(file, log, table);
    EXPECT_GT(table.MeasurementCount, 0);
    EXPECT_TRUE(log.warnings.empty()) << log.warnings.front().Line << ": " << log.warnings.front().Text;
  }
  const char* ordinary[] = {
      "Angle T\n0 0.3\n45 0.2 7 cloudy\n89 1\n",            // the limits of both ranges; a remark
      "Angle\tT\tStd\r\n10\t0.5\t0.1\r\n20\t0.4\t0.1\r\n",  // CR LF, three columns
      "10 0.5\r20 0.4\r30 0.3\r",                           // CR alone with two columns reads well
      "10 0.5\n20 0\n",                                     // a zero gets the default
      "Plot 7, a heading of more than sixty-four characters: ##############################\n10 0.5\n",
      "10 0.5\x1a\0\0\0",  // nothing after Ctrl-Z is read
      "",
  };
  for (const char* bytes : ordinary) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ReadBytes(bytes).warnings.size(), 0u);
  }
}

TEST(ReaderWarnings, EachNamesItsFirstLineOnce) {
  const std::string digits65(65, '1');
  const struct {
    std::string bytes;
    int line;
    std::string text;
    int records;  // what the rules make of the data, warning or not
  } cases[] = {
      {Utf16("Angle T\n10 0.5\n20 0.4\n30 0.3\n"), 1, "looks like UTF-16 (or binary); save it as plain text",
       3},
      {"10 0.5\n20 0.4\n30\0 0.3\n40 \0 0.2\n"s, 3, "looks like UTF-16 (or binary); save it as plain text",
       4},
      {"10 0.5\n90 0.4\n95 0.3\n", 2, "view angle 90 is outside [0, 89] degrees", 3},
      {"10 0.5\n-5 0.4\n", 2, "view angle -5 is outside [0, 89] degrees", 2},
      {"10 0.5\n20 1.5\n30 2\n", 2, "transmittance 1.5 is above 1", 3},
      {"Angle T\n10 1\n20 1\n", 2, "no transmittance is below 1: the records hold no canopy to measure", 2},
      {"10 0.5\n" + digits65 + " 0.4\n", 2, "a token of more than 64 characters was split in two", 2},
      {"10 0.5 7\r20 0.4 7\r30 0.3 7\r", 1,
       "lines end in CR alone: everything up to the next LF was skipped as one line "
       "(save the file with LF or CR LF line ends)",
       1},
      {"Angle T\r10 0.5\r20 0.4\r", 1,
       "lines end in CR alone: everything up to the next LF was skipped as one line "
       "(save the file with LF or CR LF line ends)",
       0},
      // Records run together: 23 is taken as the third value of the first.
      {"Angle T SD\n7 0.3 23 0.25 38 0.2 53 0.15 68 0.05\n", 2,
       "values after the third were ignored; put one record per line", 1},
      {"10 0.5 1\n20 0.4 1 1e999999\n30 0.3 1 2\n", 2,
       "values after the third were ignored; put one record per line", 3},
      // Cut off after an angle: the end of data reads as a zero transmittance.
      {"7 0.3\n23 0.25\n68 0.05\n75", 4, "the last record has no transmittance: the file may be cut off", 4},
      {"7 0.3\n75\n\n", 2, "the last record has no transmittance: the file may be cut off", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / line " + std::to_string(c.line));
    const Read read = ReadBytes(c.bytes);
    EXPECT_EQ(read.records, c.records);
    ASSERT_GE(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings.front().Line, c.line);
    EXPECT_EQ(read.warnings.front().Text, c.text);
    for (std::size_t i = 1; i < read.warnings.size(); ++i)
      EXPECT_NE(read.warnings[i].Text, c.text) << "given twice";
  }
}

TEST(ReaderWarnings, AFileThatShrinksWhileItIsReadIsTold) {
  const std::string path = ::testing::TempDir() + "duroridu-shrinking.txt";
  // One record, then blanks well beyond the first buffer, then a second.
  const std::string bytes = "10 0.5\n" + std::string(200000, ' ') + "\n20 0.4\n";
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    {
      std::FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    MeasurementFile file = MeasurementFile::Open(path);
    (void)file.Peek();  // the first buffer is read
    if (cut) {
      ASSERT_EQ(truncate(path.c_str(), 10000), 0);
    }
    ScriptedQuestions log;
    TMeasurementTable table;
    ReadMeasurements(file, log, table);
    EXPECT_EQ(table.MeasurementCount, cut ? 1 : 2);
    if (cut) {
      ASSERT_EQ(log.warnings.size(), 1u);
      EXPECT_EQ(log.warnings[0].Text, "the file became shorter while it was read: records may be missing");
    } else {
      EXPECT_TRUE(log.warnings.empty());
    }
  }
  std::remove(path.c_str());
}

// Tables given in memory get the reader's checks of the values: the same
// records give the same warnings, the record's number standing for its line.
TEST(ReaderWarnings, TablesInMemoryGetTheChecksOfTheValues) {
  const struct {
    std::vector<TMeasurement> records;
    std::vector<std::string> texts;  // each "LINE: TEXT"
  } cases[] = {
      {{{10, 0.5}, {20, 0.4}}, {}},
      {{{10, 0.5}, {90, 1.5}, {-1, 2}},
       {"2: view angle 90 is outside [0, 89] degrees", "2: transmittance 1.5 is above 1"}},
      {{{10, 1}, {20, 1}}, {"1: no transmittance is below 1: the records hold no canopy to measure"}},
      {{{10, 0.5},
        {20, std::numeric_limits<double>::quiet_NaN()},
        {std::numeric_limits<double>::quiet_NaN(), 0.4}},
       {"3: view angle nan is outside [0, 89] degrees"}},
  };
  const auto texts = [](const std::vector<ReaderWarning>& warnings) {
    std::vector<std::string> result;
    for (const ReaderWarning& warning : warnings)
      result.push_back(std::to_string(warning.Line) + ": " + warning.Text);
    return result;
  };
  for (const auto& c : cases) {
    TMeasurementTable table;
    std::string fileText;
    for (const TMeasurement& record : c.records) {
      table[++table.MeasurementCount] = record;
      fileText += std::to_string(record.Angle) + " " + std::to_string(record.Transmittance) + "\n";
    }
    SCOPED_TRACE(fileText);
    EXPECT_EQ(texts(CheckRecords(table)), c.texts);
    // The reader on the same records, one per line, where a file can hold them.
    if (fileText.find("nan") == std::string::npos) {
      EXPECT_EQ(texts(ReadBytes(fileText).warnings), c.texts);
    }
  }
}

TEST(ReaderWarnings, ASplitTokenInAHeaderLineIsNoConcern) {
  // The first 64 characters are no number: the line is skipped whole.
  const Read read = ReadBytes(std::string(70, 'x') + " 5\n10 0.5\n");
  EXPECT_EQ(read.records, 1);
  EXPECT_TRUE(read.warnings.empty());
}

TEST(ReaderWarnings, AFileWithSeveralFaultsGetsOneWarningForEach) {
  const Read read = ReadBytes("10 0.5\n95 1.5\n" + std::string(66, '2') + " 0.3\n120 3\n");
  ASSERT_EQ(read.warnings.size(), 3u);
  EXPECT_EQ(read.warnings[0].Line, 2);
  EXPECT_EQ(read.warnings[1].Line, 2);
  EXPECT_EQ(read.warnings[2].Line, 3);
  EXPECT_EQ(read.records, 4);  // the 66 digits make angle and transmittance of one record
}

}  // namespace
}  // namespace duroridu
