// libFuzzer target: see CheckReadPipe in FuzzChecks.h for the properties checked.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = duroridu::fuzzing::CheckReadPipe(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz_read_pipe: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
