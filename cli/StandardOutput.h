// duroridu-cli's standard output: results are gathered in a large buffer and
// written in blocks with write(2), not one write per file.
//
// A file's results are appended, then committed. SIGINT and SIGTERM write
// what is committed before the program ends by the signal, so an interrupted
// run keeps every finished file (JSON then ends inside its array). The
// buffer is written while both signals are blocked, so a signal never writes
// the same bytes twice.
#pragma once

#include <cstddef>
#include <string_view>

namespace duroridu::cli {

class StandardOutput {
 public:
  // Takes file descriptor 1. Once `Install` has run, SIGINT and SIGTERM
  // write what is committed and end the program by the same signal (status
  // 130 and 143 in the shell).
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void InstallSignalHandlers();

  // Adds `text` after what is buffered; writes the committed part when the
  // buffer is full. False when writing failed (errno says why).
  bool Append(std::string_view text);
  // Marks everything appended so far as finished: a signal writes it.
  // Writes it out too when `eager` (standard output is a terminal, where
  // results are wanted as they come).
  bool Commit();
  // Writes everything committed; false when writing failed.
  bool Flush();

 private:
  bool WriteCommitted();
  bool eager_ = false;
};

}  // namespace duroridu::cli
