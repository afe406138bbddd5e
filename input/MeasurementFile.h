// A measurement file opened for reading as bytes. The reader consumes it
// through a buffer and closes it; the caller opens it.
//
// Open takes the file read-only and holds a shared advisory lock (flock
// LOCK_SH) while it is open: other readers may read it at the same time,
// a cooperating writer that asks for an exclusive lock has to wait. A file
// that another program already holds locked exclusively is refused with
// FileLockedError rather than read half written.
// The lock is advisory only; where the file system does not support it the
// file is read without one.
//
// Devices are never read (/dev/zero would never end, a terminal would wait
// for typing). A FIFO is read like a pipe where the caller allows it: the
// first read waits for a writer, as cat does, and the data ends when the
// last writer closes it. A wait on a pipe or FIFO ends early when the
// caller's stop check says so (Ctrl-C in an interpreter that handles its
// signals itself).
#pragma once

#include <poll.h>

#include <cstddef>
#include <functional>
#include <string>

#include "util/FloatingPoint.h"

namespace duroridu {

// Code of an input/output error of the file system that has no code of its
// own (EIO and every system error number that would collide with one of the
// program's own codes 2..5, 100, 101, 106): "I/O error 30", a read fault.
constexpr int kIoReadFault = 30;

// The code of an input/output error for the system error number `error`:
//   ENOENT                    -> 2 "File not found"
//   ENOTDIR, ENAMETOOLONG,
//   EINVAL, ELOOP             -> 3 "Invalid filename"
//   EMFILE, ENFILE            -> 4 "Too many open files"
//   EACCES, EPERM, EISDIR     -> 5 "File access denied"
//   EIO and numbers that
//   collide with codes above  -> 30 "I/O error 30"
//   any other number n        -> n
int IoCodeForErrno(int error);

// A directory where a file is wanted: I/O error 5 by its code, as the
// window has always known it, but said as what it is; the pipeline gives it
// the errno EISDIR.
class DirectoryError : public InputOutputError {
 public:
  DirectoryError() : InputOutputError(kIoAccessDenied, "Is a directory") {}
};

// A name that is no measurement file: a device, or a FIFO or socket where
// only regular files are taken.
class NotAFileError : public CommandError {
 public:
  using CommandError::CommandError;
};

// A file that another program holds locked exclusively (flock LOCK_EX),
// usually because it is writing it.
class FileLockedError : public CommandError {
 public:
  FileLockedError()
      : CommandError(
            "The file is locked by another program; try again when that program has finished with it") {}
};

// A wait for a pipe or FIFO that the caller's stop check ended.
class ReadInterruptedError : public CommandError {
 public:
  ReadInterruptedError() : CommandError("interrupted while waiting for the data") {}
};

// Says whether a wait for data is to end (true) or go on.
using StopCheck = std::function<bool()>;

// How often a wait asks its stop check when nothing else wakes it.
constexpr int kStopCheckMilliseconds = 100;

// What Open takes besides regular files.
enum class FileKinds {
  RegularOnly,      // the window: nothing that could keep it waiting
  RegularAndFifos,  // the command line tool: FIFOs are read like cat reads them
};

namespace detail {
// The poll() that reads wait with. Tests and the pipe fuzz target put their
// own here to make it fail or to feed a pipe while the reader waits.
using PollFunction = int (*)(struct pollfd* fds, nfds_t count, int timeout);
extern PollFunction pollForRead;
}  // namespace detail

class MeasurementFile {
 public:
  // Opens an existing file for reading. Throws InputOutputError with the
  // code of the failure: 2 "File not found", 3 "Invalid filename" (for an
  // empty name with the text "the file name is empty"; also for a path
  // through a file), 4 "Too many open files",
  // 5 "File access denied" (also for a directory), else the code of
  // IoCodeForErrno. Throws NotAFileError for a device, a socket, and a FIFO
  // unless `kinds` allows it, and FileLockedError for a file that another
  // program holds locked exclusively.
  static MeasurementFile Open(const std::string& path, FileKinds kinds = FileKinds::RegularAndFifos);
  // Takes over an open descriptor (standard input for the command line tool).
  // A directory is refused with code 5, a device or a socket with
  // NotAFileError (the descriptor is then closed if closeWhenDone), a closed
  // descriptor with code 9 (EBADF) and, for descriptor 0, the text
  // "standard input is closed".
  static MeasurementFile FromDescriptor(int fd, bool closeWhenDone);
  // Bytes held in memory (tests, fuzzing).
  static MeasurementFile FromBytes(std::string bytes);

  MeasurementFile(MeasurementFile&& other) noexcept;
  MeasurementFile& operator=(MeasurementFile&& other) noexcept;
  MeasurementFile(const MeasurementFile&) = delete;
  MeasurementFile& operator=(const MeasurementFile&) = delete;
  ~MeasurementFile();  // closes the file if still open

  bool IsOpen() const { return open_; }
  // Releases the descriptor (when owned) and the buffer. Calling it again
  // does nothing.
  void Close();

  // Next byte (0..255) without consuming it, or -1 at the physical end (and
  // on a closed file). Throws InputOutputError on a read failure.
  int Peek() {
    if (pos_ < end_) return static_cast<unsigned char>(buffer_[pos_]);
    return PeekSlow();
  }
  // Consumes the byte Peek() returned.
  void Advance() { ++pos_; }

  // The bytes already buffered after the current one, current one first
  // (valid until the next Peek or Advance). Empty when Peek() must fetch.
  const char* BufferedData() const { return buffer_.data() + pos_; }
  std::size_t BufferedSize() const { return end_ - pos_; }
  // Consumes `count` of the buffered bytes (count <= BufferedSize()).
  void Advance(std::size_t count) { pos_ += count; }

  // Asked while a read waits for a pipe or FIFO: after every signal that
  // interrupts the wait and at least every kStopCheckMilliseconds. When it
  // answers true the read throws ReadInterruptedError. Without one (the
  // default) a wait lasts until data, the writer's end or an error come.
  void SetStopCheck(StopCheck check) { stopCheck_ = std::move(check); }

  // A regular file that has reached its end with fewer bytes than it held
  // when it was opened: it was cut shorter while it was read.
  bool ShrankWhileRead() const { return atEnd_ && openedSize_ > 0 && bytesRead_ < openedSize_; }

 private:
  // The read buffer for the first fill, and for every later one.
  static constexpr std::size_t kFirstBufferSize = 4 * 1024;
  static constexpr std::size_t kBufferSize = 64 * 1024;

  MeasurementFile() = default;
  int PeekSlow();
  bool Fill();

  int fd_ = -1;
  bool ownsFd_ = false;
  bool open_ = false;
  bool memory_ = false;
  bool atEnd_ = false;
  bool wholeRead_ = false;    // the last read of a regular file came short at its end
  bool awaitWriter_ = false;  // a FIFO opened without waiting for its writer
  bool regular_ = false;      // a regular file: reads never wait
  long long openedSize_ = 0;  // a regular file's size when it was opened
  long long bytesRead_ = 0;
  StopCheck stopCheck_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace duroridu
