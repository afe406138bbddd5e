// duroridu-cli's command line: the input split at NUL bytes is an argument
// vector, parsed and checked as the program does. Help and version end the
// parse as they end the program; nothing is run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"duroridu-cli"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  duroridu::cli::RunSettings settings;
  const auto status =
      duroridu::cli::ParseArguments(static_cast<int>(arguments.size()), argv.data(), settings);
  // Either the program ends with 0 (help, version) or 2, or it runs files.
  if (status && *status != 0 && *status != 2) __builtin_trap();
  if (!status && settings.files.empty()) __builtin_trap();
  return 0;
}
