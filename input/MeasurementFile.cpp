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

mode_t ModeOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) ThrowErrno(errno);
  return info.st_mode;
}

// Waits until `fd` has data, or its writer has gone. Returns the events poll
// reported. A poll that fails (other than by a signal) or that returns
// without an event is an input/output error, never a loop without end.
short WaitForInput(int fd) {
  for (;;) {
    struct pollfd waiting {
      fd, POLLIN, 0
    };
    const int ready = detail::pollForRead(&waiting, 1, -1);
    if (ready > 0) {
      if ((waiting.revents & POLLNVAL) != 0) ThrowErrno(EBADF);
      if ((waiting.revents & (POLLIN | POLLHUP | POLLERR)) != 0) return waiting.revents;
      throw InputOutputError(kIoReadFault);
    }
    if (ready < 0 && errno == EINTR) continue;
    throw InputOutputError(ready < 0 ? IoCodeForErrno(errno) : kIoReadFault);
  }
}

}  // namespace

MeasurementFile MeasurementFile::Open(const std::string& path, FileKinds kinds) {
  if (path.empty() || path.find('\0') != std::string::npos) throw InputOutputError(kIoInvalidFilename);
  // Devices and sockets are refused before they are opened: opening some
  // devices does something.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) CheckKind(info.st_mode, kinds);
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; for
  // every other kind it is cleared again at once.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(errno);

  MeasurementFile file;
  file.fd_ = fd;
  file.ownsFd_ = true;
  file.open_ = true;  // from here on the destructor closes fd on any throw

  // The name may have changed hands since the stat: what counts is what was
  // opened.
  const mode_t mode = ModeOf(fd);
  if (S_ISDIR(mode)) throw InputOutputError(kIoAccessDenied);
  CheckKind(mode, kinds);
  if (S_ISFIFO(mode)) {
    // Left non-blocking: a read now would find no writer and take that for
    // the end. The first Fill waits for a writer instead.
    file.awaitWriter_ = true;
    return file;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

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
  const mode_t mode = ModeOf(fd);
  if (S_ISDIR(mode)) throw InputOutputError(kIoAccessDenied);
  if (S_ISCHR(mode) || S_ISBLK(mode)) throw NotAFileError(kDeviceText);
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
  awaitWriter_ = std::exchange(other.awaitWriter_, false);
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
  std::string().swap(buffer_);
  pos_ = end_ = 0;
}

int MeasurementFile::PeekSlow() {
  if (!Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool MeasurementFile::Fill() {
  if (!open_ || memory_ || atEnd_ || fd_ < 0) return false;
  if (awaitWriter_) {
    // Like cat: wait for a writer to come and write (or to come and go).
    (void)WaitForInput(fd_);
    awaitWriter_ = false;
  }
  // Most measurement files are a few hundred bytes: the first fill reads
  // into a small buffer, and only a file that needs a second fill gets the
  // large one.
  if (buffer_.size() < kFirstBufferSize) {
    buffer_.resize(kFirstBufferSize);
  } else if (buffer_.size() < kBufferSize) {
    buffer_.resize(kBufferSize);
  }
  short lastEvents = 0;
  for (;;) {
    const ssize_t got = read(fd_, &buffer_[0], buffer_.size());
    if (got > 0) {
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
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
        lastEvents = WaitForInput(fd_);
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
