// The measurement file reader: a typical 100-record file in memory, and
// about 30 MB files on disk read through the file buffer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "input/MeasurementReader.h"

namespace {

using namespace duroridu;

// Answers DEFAULT and No at once, and counts the questions.
class CountingAnswers : public ReaderQuestions {
 public:
  int ShowCorrectionDialog(int) override {
    ++questions;
    return 2;
  }
  std::string CorrectionText() override { return {}; }
  bool CorrectionModified() override { return false; }
  void ClearCorrection() override {}
  bool ConfirmTooManyHeaders(int) override {
    ++questions;
    return false;
  }
  void ShowEnterValueError(int) override {}
  void RequestExit() override {}

  long questions = 0;
};

std::string HundredRecords() {
  std::string text = "Angle\tTransmittance\tSE\r\n";
  for (int i = 1; i <= 100; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%d.5\t%.6f\t0.0%d\r\n", i % 90, (i % 7) / 7.0, i % 10);
    text += line;
  }
  return text;
}

// About `bytes` of text: 100 records spread evenly between comment lines of
// 80 bytes to 16 KiB, some lines of blanks and a few single runs of 256 KiB
// without a blank (read as 64-byte tokens up to the first failure, then
// skipped).
std::string LargeText(std::size_t bytes, bool longLines) {
  std::string text;
  text.reserve(bytes + 300000);
  const std::size_t gap = bytes / 100;
  std::size_t nextRecord = 0;
  int records = 0;
  unsigned state = 12345;
  while (text.size() < bytes) {
    if (text.size() >= nextRecord && records < 100) {
      ++records;
      text += std::to_string(records) + " 0." + std::to_string(records % 10) + " 3\n";
      nextRecord += gap;
      continue;
    }
    state = state * 1103515245u + 12345u;
    if (!longLines) {
      text += "# n\n";
    } else if (state % 500 == 0) {
      text += std::string(256 * 1024, 'x') + "\n";
    } else if (state % 10 == 0) {
      text += std::string(80 + state % 4000, ' ') + "\n";
    } else {
      const std::size_t length = 80 + (state >> 8) % (16 * 1024);
      std::string line = "# comment";
      while (line.size() < length) line += " field value 12,5 n/a";
      text += line + "\n";
    }
  }
  return text;
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char pattern[] = "/tmp/duroridu-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_ReadHundredRecords(benchmark::State& state) {
  const std::string text = HundredRecords();
  TMeasurementTable table;
  for (auto _ : state) {
    CountingAnswers answers;
    MeasurementFile file = MeasurementFile::FromBytes(text);
    ReadMeasurements(file, answers, table);
    benchmark::DoNotOptimize(table.MeasurementCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadHundredRecords);

// arg 1: long comment lines, blank lines and huge runs; arg 0: short header
// lines only, each of which asks the confirmation.
void BM_ReadLargeFile(benchmark::State& state) {
  const TempFile file(LargeText(30u << 20, state.range(0) != 0));
  std::int64_t size = 0;
  TMeasurementTable table;
  long questions = 0;
  for (auto _ : state) {
    CountingAnswers answers;
    MeasurementFile measurementFile = MeasurementFile::Open(file.path());
    ReadMeasurements(measurementFile, answers, table);
    questions = answers.questions;
    benchmark::DoNotOptimize(table.MeasurementCount);
  }
  std::ifstream in(file.path(), std::ios::binary | std::ios::ate);
  size = static_cast<std::int64_t>(in.tellg());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["records"] = table.MeasurementCount;
  state.counters["questions"] = static_cast<double>(questions);
}
BENCHMARK(BM_ReadLargeFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
