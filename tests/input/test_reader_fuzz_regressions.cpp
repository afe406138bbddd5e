// Replays the fuzz starting inputs and every input that once made a fuzz target fail
// through the same checks, in the normal test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzChecks.h"

namespace duroridu {
namespace {

namespace fs = std::filesystem;
using Check = std::string (*)(const std::uint8_t*, std::size_t);

std::vector<fs::path> Inputs(const std::string& target) {
  std::vector<fs::path> files;
  for (const fs::path& dir : {fs::path(DURORIDU_TEST_DATA) / "fuzz-regressions" / target,
                              fs::path(DURORIDU_TEST_DATA) / ".." / ".." / "fuzz" / "corpus" / target}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        files.push_back(entry.path());
    }
  }
  return files;
}

void Replay(const std::string& target, Check check) {
  const std::vector<fs::path> files = Inputs(target);
  EXPECT_FALSE(files.empty()) << "no inputs for " << target;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << file;
  }
}

TEST(FuzzRegressions, ReadMeasurements) {
  Replay("fuzz_read_measurements", fuzzing::CheckReadMeasurements);
}
TEST(FuzzRegressions, ReadPipe) {
  Replay("fuzz_read_pipe", fuzzing::CheckReadPipe);
}
TEST(FuzzRegressions, ParseFileNumber) {
  Replay("fuzz_parse_file_number", fuzzing::CheckParseFileNumber);
}
TEST(FuzzRegressions, ParseTypedNumber) {
  Replay("fuzz_parse_typed_number", fuzzing::CheckParseTypedNumber);
}

}  // namespace
}  // namespace duroridu
