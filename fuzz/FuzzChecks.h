// What the fuzz targets run on one input and the properties they check. The
// core test program replays the kept failing inputs through the same checks
// (tests/data/fuzz-regressions/<target>/). Each check returns an empty text
// when every property holds, else a description of the fault.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "input/MeasurementReader.h"
#include "util/NumberText.h"

namespace duroridu::fuzzing {

// Answers the reader's questions from the input's first two bytes.
//  byte 0: four 2-bit answers of the correction dialog, used in turn:
//          0 OK after typing, 1 OK without typing, 2 DEFAULT, 3 IGNORE.
//  byte 1: bits 0..2 pick the first typed text, bits 3..7 the answers to the
//          confirmation (Yes for a set bit), used in turn.
class FuzzAnswers : public ReaderQuestions {
 public:
  FuzzAnswers(std::uint8_t dialogs, std::uint8_t other) : dialogs_(dialogs), other_(other) {}

  CorrectionAnswer ShowCorrectionDialog(int line) override {
    if (line < 1) failure = "a question without a line";
    const int answer = (dialogs_ >> (2 * (dialogCalls_++ % 4))) & 3;
    if (answer == 1 && ++untypedOks_ > 3) return CorrectionChoice::Default;  // the user gives up
    if (answer != 1) untypedOks_ = 0;
    switch (answer) {
      case 0:
        text_ = kTexts[(other_ + typed_++) % 8];
        modified_ = true;
        return CorrectionChoice::Ok;
      case 1:
        return CorrectionChoice::Ok;
      case 2:
        return CorrectionChoice::Default;
      default:
        return CorrectionChoice::Ignore;
    }
  }
  std::string CorrectionText() override { return text_; }
  bool CorrectionModified() override { return modified_; }
  void ClearCorrection() override {
    text_.clear();
    modified_ = false;
  }
  bool ConfirmTooManyHeaders(int line) override {
    if (line < 1) failure = "a question without a line";
    return (other_ >> (3 + confirmCalls_++ % 5)) & 1;
  }
  void ShowEnterValueError(int line) override {
    if (line < 1) failure = "a question without a line";
  }
  void RequestExit() override {}
  void Warn(int line, const std::string& text) override {
    if (line < 1 || text.empty()) failure = "a warning without a line or text";
    warnings += std::to_string(line) + ": " + text + "\n";
  }

  std::string failure;
  std::string warnings;

 private:
  static constexpr const char* kTexts[8] = {"0.5", "0", "-0.25", "abc", "", "1e400", "1e-400", "7,5"};

  std::uint8_t dialogs_;
  std::uint8_t other_;
  unsigned dialogCalls_ = 0;
  unsigned confirmCalls_ = 0;
  unsigned typed_ = 0;
  int untypedOks_ = 0;
  std::string text_;
  bool modified_ = false;
};

// The reader on bytes 2.. of the input. Whatever it meets, the file ends
// closed, the count stays within the table, and no slot after the count is
// written. Errors other than CommandError escape (and fail the run).
inline std::string CheckReadMeasurements(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t dialogs = size > 0 ? data[0] : 0;
  const std::uint8_t other = size > 1 ? data[1] : 0;
  const std::string bytes =
      size > 2 ? std::string(reinterpret_cast<const char*>(data) + 2, size - 2) : std::string();
  FuzzAnswers answers(dialogs, other);
  TMeasurementTable table;
  MeasurementFile file = MeasurementFile::FromBytes(bytes);
  try {
    ReadMeasurements(file, answers, table);
  } catch (const CommandError&) {
  }
  if (!answers.failure.empty()) return answers.failure;
  if (file.IsOpen()) return "the file was left open";
  if (table.MeasurementCount < 0 || table.MeasurementCount > TMeasurementTable::kSlots)
    return "count out of range: " + std::to_string(table.MeasurementCount);
  for (int slot = table.MeasurementCount + 1; slot <= TMeasurementTable::kSlots; ++slot) {
    const TMeasurement& m = table[slot];
    if (m.Angle != 0.0 || m.Transmittance != 0.0 || m.Extra != 0.0)
      return "slot " + std::to_string(slot) + " written beyond the count";
  }
  return {};
}

// Feeds a pipe through the reader's poll: each time the reader waits, the
// next step of a schedule happens.
//  step byte b, kind b & 3:
//    0  write the next (b >> 2) bytes of the data (all the rest for 0);
//       the writer closes once everything is written
//    1  poll interrupted by a signal (EINTR)
//    2  poll wakes up although nothing came
//    3  poll fails, by (b >> 2) & 3: ENOMEM, no event without a timeout,
//       an invalid descriptor, an error that read does not report
//  After the schedule, the rest of the data is written at once.
struct PipeFeed {
  std::vector<std::uint8_t> schedule;
  std::string data;
  std::size_t written = 0;
  std::size_t step = 0;
  int writeFd = -1;
  bool failed = false;  // a failing poll was handed to the reader
  unsigned calls = 0;

  void Write(std::size_t count) {
    if (writeFd < 0) return;
    count = std::min(count, data.size() - written);
    while (count > 0) {
      const ssize_t done = write(writeFd, data.data() + written, count);
      if (done <= 0) std::abort();  // the data fits the pipe: cannot happen
      written += static_cast<std::size_t>(done);
      count -= static_cast<std::size_t>(done);
    }
    if (written == data.size()) {
      close(writeFd);
      writeFd = -1;
    }
  }
};

inline PipeFeed* activeFeed = nullptr;

inline int FeedingPoll(struct pollfd* fds, nfds_t, int) {
  PipeFeed& feed = *activeFeed;
  // Every step is taken once and the rest comes at once after them, so a
  // reader that polls more often than this is spinning.
  if (++feed.calls > feed.schedule.size() + 8) {
    std::fprintf(stderr, "poll called %u times for a schedule of %zu steps\n", feed.calls,
                 feed.schedule.size());
    std::abort();
  }
  fds[0].revents = 0;
  if (feed.step >= feed.schedule.size()) {
    feed.Write(feed.data.size());
    fds[0].revents = feed.writeFd < 0 ? (POLLIN | POLLHUP) : POLLIN;
    return 1;
  }
  const std::uint8_t b = feed.schedule[feed.step++];
  switch (b & 3) {
    case 0:
      feed.Write((b >> 2) == 0 ? feed.data.size() : static_cast<std::size_t>(b >> 2));
      fds[0].revents = POLLIN;
      return 1;
    case 1:
      errno = EINTR;
      return -1;
    case 2:
      fds[0].revents = POLLIN;
      return 1;
    default:
      break;
  }
  feed.failed = true;
  switch ((b >> 2) & 3) {
    case 0:
      errno = ENOMEM;
      return -1;
    case 1:
      return 0;
    case 2:
      fds[0].revents = POLLNVAL;
      return 1;
    default:
      fds[0].revents = POLLERR;
      return 1;
  }
}

// What a read leaves: the table, the count, the error and the warnings.
inline std::string ReadOutcome(MeasurementFile& file, FuzzAnswers& answers) {
  TMeasurementTable table;
  std::string outcome;
  try {
    ReadMeasurements(file, answers, table);
  } catch (const CommandError& e) {
    outcome = std::string("error: ") + e.what() + "\n";
  }
  if (file.IsOpen()) return "the file was left open";
  outcome += "count " + std::to_string(table.MeasurementCount) + "\n" + answers.warnings;
  for (int slot = 1; slot <= TMeasurementTable::kSlots; ++slot) {
    const double values[3] = {table[slot].Angle, table[slot].Transmittance, table[slot].Extra};
    outcome.append(reinterpret_cast<const char*>(values), sizeof values);
  }
  return outcome;
}

// The reader on a non-blocking pipe fed in chunks of the input's choosing.
//  byte 0, 1: the answers, as for CheckReadMeasurements
//  byte 2:    the number of schedule steps (mod 32), then the steps
//  the rest:  the data
// Whatever the chunks, the read gives what the same bytes give from memory,
// unless a failing poll was handed to it; then the read still ends (without
// polling more than the schedule allows) and closes the file.
inline std::string CheckReadPipe(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return {};
  const std::size_t steps = std::min<std::size_t>(data[2] % 32, size - 3);
  PipeFeed feed;
  feed.schedule.assign(data + 3, data + 3 + steps);
  feed.data.assign(reinterpret_cast<const char*>(data) + 3 + steps, size - 3 - steps);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return "no pipe: " + std::string(std::strerror(errno));
  feed.writeFd = ends[1];
  if (feed.data.empty()) feed.Write(0);  // nothing to write: the writer goes

  const detail::PollFunction saved = detail::pollForRead;
  activeFeed = &feed;
  detail::pollForRead = &FeedingPoll;
  FuzzAnswers piped(data[0], data[1]);
  std::string fromPipe;
  {
    MeasurementFile file = MeasurementFile::FromDescriptor(ends[0], true);
    fromPipe = ReadOutcome(file, piped);
  }
  detail::pollForRead = saved;
  activeFeed = nullptr;
  if (feed.writeFd >= 0) close(feed.writeFd);
  if (!piped.failure.empty()) return piped.failure;
  if (fromPipe == "the file was left open") return fromPipe;
  if (feed.failed) return {};

  FuzzAnswers inMemory(data[0], data[1]);
  MeasurementFile file = MeasurementFile::FromBytes(feed.data);
  if (ReadOutcome(file, inMemory) != fromPipe)
    return "the pipe gave another result than the same bytes in memory";
  return {};
}

// ParseFileNumber on a token of 1..64 bytes (other sizes are not tokens and
// are skipped). Acceptance is checked against a regular expression of the
// syntax; where the value is exact enough to predict (at most 19 digits and a
// power of ten within 10^27, both exact in the extended format, so one
// rounding) it must equal the correctly rounded strtold.
inline std::string CheckParseFileNumber(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64) return {};
  const std::string token(reinterpret_cast<const char*>(data), size);
  static const std::regex syntax(R"([+-]?(?!$)[0-9]*(\.[0-9]*)?([eE][+-]?[0-9]+)?)");
  const bool valid = std::regex_match(token, syntax);

  std::optional<Extended> value;
  try {
    value = ParseFileNumber(token);
  } catch (const OverflowError&) {
    if (!valid) return "overflow for a token that is not a number";
    return {};
  }
  if (value.has_value() != valid) return valid ? "a number rejected" : "not a number accepted";
  if (!value) return {};
  if (std::isnan(*value)) return "NaN";

  // Digits of the mantissa, fraction digits and exponent, found independently.
  int digits = 0;
  int fraction = 0;
  bool inFraction = false;
  std::size_t i = (token[0] == '+' || token[0] == '-') ? 1 : 0;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      inFraction = true;
    } else {
      ++digits;
      fraction += inFraction ? 1 : 0;
    }
  }
  long exponent = 0;
  if (i < token.size()) {
    const std::string text = token.substr(i + 1);
    const std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() - start > 6) return {};  // far from the predictable range
    exponent = std::strtol(text.c_str(), nullptr, 10);
  }
  if (digits == 0 || digits > 19 || std::labs(exponent - fraction) > 27) return {};
  char* end = nullptr;
  const long double expected = std::strtold(token.c_str(), &end);
  if (end != token.c_str() + token.size()) return {};
  if (*value != expected || std::signbit(*value) != std::signbit(expected))
    return "value differs from strtold";
  return {};
}

// The x87 and SSE control settings (rounding, precision, exception masks).
inline unsigned FloatingPointControl() {
  std::uint16_t x87 = 0;
  std::uint32_t sse = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  __asm__ volatile("stmxcsr %0" : "=m"(sse));
  return (static_cast<unsigned>(x87) << 16) ^ (sse & ~0x3Fu);  // without the SSE flags
}

// ParseTypedNumber on bytes 1.. with the separator from byte 0 ('.' when
// even, ',' when odd). It either gives a value that is not NaN or fails with
// ConversionError, and leaves the floating-point settings as they were.
inline std::string CheckParseTypedNumber(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return {};
  const char separator = (data[0] & 1) ? ',' : '.';
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned before = FloatingPointControl();
  std::string problem;
  try {
    if (std::isnan(ParseTypedNumber(text, separator))) problem = "NaN";
  } catch (const ConversionError& e) {
    if (e.message() != "'" + text + "' is not a valid floating point value") problem = "wrong message";
  }
  if (FloatingPointControl() != before) problem = "floating-point settings changed";
  return problem;
}

}  // namespace duroridu::fuzzing
