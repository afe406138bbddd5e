// libFuzzer target: see CheckParseFileNumber in FuzzChecks.h for the properties checked.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = duroridu::fuzzing::CheckParseFileNumber(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz_parse_file_number: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
