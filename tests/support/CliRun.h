// Running duroridu-cli through the shell, its standard output and standard
// error caught in files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace duroridu::test {

struct CliRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `program args` with standard input from /dev/null; `args` are given
// as they stand (the tests' own paths need no quoting).
inline CliRun RunCli(const std::string& program, const std::string& args) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("duroridu-cli-run-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string command =
      program + " " + args + " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  const int status = std::system(command.c_str());
  CliRun run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadWhole(dir / "out");
  run.err = ReadWhole(dir / "err");
  fs::remove_all(dir);
  return run;
}

}  // namespace duroridu::test
