// The measurement file reader: a typical 100-record file in memory, about
// 30 MB files on disk read through the file buffer, and a batch of 10,000
// small files read and inverted as duroridu-cli does, against a bare loop
// that opens, reads and closes the same files with read(2) and runs the same
// inversions (compare BM_ReadAndInvertBatch with BM_BareReadAndInvertBatch;
// the goal is within 1.5 times).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "input/MeasurementReader.h"
#include "model/CanopyInversion.h"

namespace {

using namespace duroridu;

// Answers DEFAULT and No at once, and counts the questions.
class CountingAnswers : public ReaderQuestions {
 public:
  CorrectionAnswer ShowCorrectionDialog(int) override {
    ++questions;
    return CorrectionChoice::Default;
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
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

// 10,000 files of 10 to 40 records with a header line, made once in a
// scratch directory and removed at exit.
class SmallFileBatch {
 public:
  SmallFileBatch() {
    char pattern[] = "/tmp/duroridu-batch-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    directory_ = pattern;
    unsigned state = 8;
    for (int f = 0; f < 10000; ++f) {
      std::string text = "angle transmittance\n";
      const int records = 10 + f % 31;
      for (int i = 0; i < records; ++i) {
        state = state * 1103515245u + 12345u;
        char line[64];
        std::snprintf(line, sizeof line, "%u.%u %.6f\n", (state >> 8) % 89, (state >> 4) % 10,
                      0.02 + ((state >> 12) % 9000) / 10000.0);
        text += line;
      }
      paths.push_back(directory_ + "/f" + std::to_string(f) + ".txt");
      std::ofstream(paths.back(), std::ios::binary) << text;
    }
  }
  ~SmallFileBatch() {
    for (const std::string& path : paths) std::remove(path.c_str());
    rmdir(directory_.c_str());
  }

  std::vector<std::string> paths;

 private:
  std::string directory_;
};

const SmallFileBatch& Batch() {
  static const SmallFileBatch batch;
  return batch;
}

// What duroridu-cli does for each file, without the printing.
void BM_ReadAndInvertBatch(benchmark::State& state) {
  const SmallFileBatch& batch = Batch();
  TMeasurementTable table;
  for (auto _ : state) {
    for (const std::string& path : batch.paths) {
      CountingAnswers answers;
      ClearMeasurements(table);
      MeasurementFile file = MeasurementFile::Open(path);
      ReadMeasurements(file, answers, table);
      benchmark::DoNotOptimize(InvertCanopy(table));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.paths.size()));
}
BENCHMARK(BM_ReadAndInvertBatch)->Unit(benchmark::kMillisecond);

// The floor of the batch: open, read and close each file with the system
// calls alone, and the inversions of the same tables, read beforehand.
void BM_BareReadAndInvertBatch(benchmark::State& state) {
  const SmallFileBatch& batch = Batch();
  std::vector<TMeasurementTable> tables(batch.paths.size());
  for (std::size_t i = 0; i < batch.paths.size(); ++i) {
    CountingAnswers answers;
    MeasurementFile file = MeasurementFile::Open(batch.paths[i]);
    ReadMeasurements(file, answers, tables[i]);
  }
  static char buffer[64 * 1024];
  for (auto _ : state) {
    for (std::size_t i = 0; i < batch.paths.size(); ++i) {
      const int fd = open(batch.paths[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
      benchmark::DoNotOptimize(buffer);
      benchmark::DoNotOptimize(InvertCanopy(tables[i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.paths.size()));
}
BENCHMARK(BM_BareReadAndInvertBatch)->Unit(benchmark::kMillisecond);

}  // namespace
