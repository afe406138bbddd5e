#include "input/MeasurementFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/FloatingPoint.h"

namespace duroridu {

int IoCodeForErrno(int error) {
  switch (error) {
    case ENOENT:
      return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return kIoInvalidFilename;
    case EMFILE:
    case ENFILE:
      return kIoTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kIoAccessDenied;
    default:
      break;
  }
  // System numbers that coincide with the program's own codes would show a
  // wrong text ("File access denied" for EIO); they become a read fault.
  switch (error) {
    case kIoFileNotFound:
    case kIoInvalidFilename:
    case kIoTooManyOpenFiles:
    case kIoAccessDenied:
    case kIoReadBeyondEnd:
    case kIoDiskFull:
    case kIoInvalidNumericInput:
      return kIoReadFault;
    default:
      break;
  }
  return error > 0 ? error : kIoReadFault;
}

namespace detail {
PollFunction pollForRead = &::poll;
}  // namespace detail

namespace {

// The small first buffer of the last file this thread closed: a batch of
// small files reads every one of them through the same block, with no
// allocation and no zero fill per file.
thread_local std::string spareFirstBuffer;

[[noreturn]] void ThrowErrno(int error) {
  throw InputOutputError(IoCodeForErrno(error));
}

const char* const kDeviceText = "Not a measurement file: this is a device";
const char* const kSocketText = "Not a measurement file: this is a socket";
const char* const kFifoText =
    "Not a measurement file: this is a pipe (FIFO); only regular files can be opened here";

// Refuses what can never be a measurement file, and a FIFO unless taken.
void CheckKind(mode_t mode, FileKinds kinds) {
  if (S_ISCHR(mode) || S_ISBLK(mode)) throw NotAFileError(kDeviceText);
  if (S_ISSOCK(mode)) throw NotAFileError(kSocketText);
  if (S_ISFIFO(mode) && kinds == FileKinds::RegularOnly) throw NotAFileError(kFifoText);
}

struct stat StatusOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) ThrowErrno(errno);
  return info;
}

// Waits until `fd` has data, or its writer has gone. Returns the events poll
// reported. A poll that fails (other than by a signal) or that returns
// without an event before its time is up is an input/output error, never a
// loop without end. With a stop check the wait wakes at least every
// kStopCheckMilliseconds to ask it, and after every signal.
short WaitForInput(int fd, const StopCheck& stop) {
  for (;;) {
    struct pollfd waiting {
      fd, POLLIN, 0
    };
    const int ready = detail::pollForRead(&waiting, 1, stop ? kStopCheckMilliseconds : -1);
    if (ready > 0) {
      if ((waiting.revents & POLLNVAL) != 0) ThrowErrno(EBADF);
      if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return waiting.revents;
      throw InputOutputError(kIoReadFault);
    }
    const int error = errno;
    const bool interrupted = ready < 0 && error == EINTR;
    if (stop && (interrupted || ready == 0)) {
      if (stop()) throw ReadInterruptedError();
      continue;
    }
    if (interrupted) continue;
    throw InputOutputError(ready < 0 ? IoCodeForErrno(error) : kIoReadFault);
  }
}

}  // namespace

MeasurementFile MeasurementFile::Open(const std::string& path, FileKinds kinds) {
  if (path.empty()) throw InputOutputError(kIoInvalidFilename, "the file name is empty");
  if (path.find('\0') != std::string::npos) throw InputOutputError(kIoInvalidFilename);
  // One open and one fstat decide what the name is. O_NONBLOCK keeps the
  // open of a FIFO without a writer (or of a device that would wait for a
  // carrier) from hanging, O_NOCTTY keeps a terminal from becoming ours; a
  // device or socket is closed again unread.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A socket (and a device without its driver) cannot be opened at all:
    // only then does a stat say what the name is.
    const int error = errno;
    struct stat info {};
    if (error == ENXIO && stat(path.c_str(), &info) == 0) CheckKind(info.st_mode, kinds);
    ThrowErrno(error);
  }

  MeasurementFile file;
  file.fd_ = fd;
  file.ownsFd_ = true;
  file.open_ = true;  // from here on the destructor closes fd on any throw

  // The name may have changed hands since the stat: what counts is what was
  // opened.
  const struct stat opened = StatusOf(fd);
  const mode_t mode = opened.st_mode;
  if (S_ISDIR(mode)) throw DirectoryError();
  CheckKind(mode, kinds);
  file.regular_ = S_ISREG(mode);
  if (file.regular_) file.openedSize_ = opened.st_size;
  if (S_ISFIFO(mode)) {
    // Left non-blocking: a read now would find no writer and take that for
    // the end. The first Fill waits for a writer instead.
    file.awaitWriter_ = true;
    return file;
  }
  // Only a regular file is left here, whose reads never wait: O_NONBLOCK
  // changes nothing for it and stays set.

  // Shared with other readers only: a writer holding the file exclusively
  // keeps us out; a file system without locks does not.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) throw FileLockedError();
  return file;
}

MeasurementFile MeasurementFile::FromDescriptor(int fd, bool closeWhenDone) {
  MeasurementFile file;
  file.fd_ = fd;
  file.ownsFd_ = closeWhenDone;
  file.open_ = true;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    if (error == EBADF) {
      file.ownsFd_ = false;  // nothing to close
      if (fd == STDIN_FILENO) throw InputOutputError(EBADF, "standard input is closed");
    }
    ThrowErrno(error);
  }
  const mode_t mode = info.st_mode;
  if (S_ISDIR(mode)) throw DirectoryError();
  if (S_ISCHR(mode) || S_ISBLK(mode)) throw NotAFileError(kDeviceText);
  if (S_ISSOCK(mode)) throw NotAFileError(kSocketText);
  file.regular_ = S_ISREG(mode);
  if (file.regular_) {
    // Read from where the descriptor stands: the size still to come.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at < info.st_size) file.openedSize_ = info.st_size - at;
  }
  return file;
}

MeasurementFile MeasurementFile::FromBytes(std::string bytes) {
  MeasurementFile file;
  file.buffer_ = std::move(bytes);
  file.open_ = true;
  file.memory_ = true;
  file.end_ = file.buffer_.size();
  return file;
}

MeasurementFile::MeasurementFile(MeasurementFile&& other) noexcept {
  *this = std::move(other);
}

MeasurementFile& MeasurementFile::operator=(MeasurementFile&& other) noexcept {
  if (this == &other) return *this;
  Close();
  fd_ = std::exchange(other.fd_, -1);
  ownsFd_ = std::exchange(other.ownsFd_, false);
  open_ = std::exchange(other.open_, false);
  memory_ = std::exchange(other.memory_, false);
  atEnd_ = std::exchange(other.atEnd_, false);
  wholeRead_ = std::exchange(other.wholeRead_, false);
  awaitWriter_ = std::exchange(other.awaitWriter_, false);
  regular_ = std::exchange(other.regular_, false);
  openedSize_ = std::exchange(other.openedSize_, 0);
  bytesRead_ = std::exchange(other.bytesRead_, 0);
  stopCheck_ = std::move(other.stopCheck_);
  other.stopCheck_ = nullptr;
  buffer_ = std::move(other.buffer_);
  other.buffer_.clear();
  pos_ = std::exchange(other.pos_, 0);
  end_ = std::exchange(other.end_, 0);
  return *this;
}

MeasurementFile::~MeasurementFile() {
  Close();
}

void MeasurementFile::Close() {
  if (!open_) return;
  open_ = false;
  if (ownsFd_ && fd_ >= 0) (void)close(fd_);  // closing also drops the lock
  fd_ = -1;
  ownsFd_ = false;
  if (!memory_ && buffer_.size() == kFirstBufferSize && spareFirstBuffer.empty()) {
    spareFirstBuffer.swap(buffer_);
  }
  std::string().swap(buffer_);
  pos_ = end_ = 0;
}

int MeasurementFile::PeekSlow() {
  if (!Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool MeasurementFile::Fill() {
  if (!open_ || memory_ || atEnd_ || fd_ < 0) return false;
  if (wholeRead_) {
    // The short read that gave a regular file's last bytes told its end:
    // asking again would only hear it a second time.
    pos_ = end_ = 0;
    atEnd_ = true;
    return false;
  }
  if (awaitWriter_) {
    // Like cat: wait for a writer to come and write (or to come and go).
    (void)WaitForInput(fd_, stopCheck_);
    awaitWriter_ = false;
  } else if (stopCheck_ && !regular_) {
    // A read on a blocking pipe (standard input) would wait without asking
    // the stop check: wait here instead, until the read cannot block.
    (void)WaitForInput(fd_, stopCheck_);
  }
  // Most measurement files are a few hundred bytes: the first fill reads
  // into a small buffer, and only a file that needs a second fill gets the
  // large one.
  // A fill that did not fill the small one (as a whole small file reads)
  // keeps it for the read that finds the end.
  if (buffer_.empty() && spareFirstBuffer.size() == kFirstBufferSize) {
    buffer_.swap(spareFirstBuffer);
  } else if (buffer_.size() < kFirstBufferSize) {
    buffer_.resize(kFirstBufferSize);
  } else if (buffer_.size() < kBufferSize && end_ == buffer_.size()) {
    buffer_.resize(kBufferSize);
  }
  short lastEvents = 0;
  for (;;) {
    const ssize_t got = read(fd_, &buffer_[0], buffer_.size());
    if (got > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      bytesRead_ += got;
      // A regular file gives less than asked only at its end; once it has
      // given every byte it held when opened, that read was the last. Not so
      // the kernel's own files (/proc), which tell a size of 0 and give
      // their text a piece at a time: they are read until a read finds none.
      wholeRead_ = regular_ && openedSize_ > 0 && static_cast<std::size_t>(got) < buffer_.size() &&
                   bytesRead_ >= openedSize_;
      return true;
    }
    if (got == 0) {
      pos_ = end_ = 0;
      atEnd_ = true;
      return false;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // A non-blocking descriptor: wait for data. An error or hang-up that
      // poll reported and read does not is a read fault: waiting again
      // would return at once, for ever.
      if ((lastEvents & (POLLERR | POLLHUP)) != 0 && (lastEvents & POLLIN) == 0) {
        pos_ = end_ = 0;
        throw InputOutputError(kIoReadFault);
      }
      try {
        lastEvents = WaitForInput(fd_, stopCheck_);
      } catch (...) {
        pos_ = end_ = 0;
        throw;
      }
      continue;
    }
    pos_ = end_ = 0;
    ThrowErrno(error);
  }
}

}  // namespace duroridu
