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
    case ENOENT: return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return kIoInvalidFilename;
    case EMFILE:
    case ENFILE: return kIoTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kIoAccessDenied;
    default: break;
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
    case kIoInvalidNumericInput: return kIoReadFault;
    default: break;
  }
  return error > 0 ? error : kIoReadFault;
}

namespace {

[[noreturn]] void ThrowErrno(int error) { throw InputOutputError(IoCodeForErrno(error)); }

// Refuses a directory; the descriptor stays with the caller.
void CheckNotDirectory(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) ThrowErrno(errno);
  if (S_ISDIR(info.st_mode)) throw InputOutputError(kIoAccessDenied);
}

}  // namespace

MeasurementFile MeasurementFile::Open(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) throw InputOutputError(kIoInvalidFilename);
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; it is
  // cleared again at once.
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(errno);

  MeasurementFile file;
  file.fd_ = fd;
  file.ownsFd_ = true;
  file.open_ = true;  // from here on the destructor closes fd on any throw

  CheckNotDirectory(fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  // Shared with other readers only: a writer holding the file exclusively
  // keeps us out; a file system without locks does not.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) throw InputOutputError(kIoAccessDenied);
  return file;
}

MeasurementFile MeasurementFile::FromDescriptor(int fd, bool closeWhenDone) {
  MeasurementFile file;
  file.fd_ = fd;
  file.ownsFd_ = closeWhenDone;
  file.open_ = true;
  CheckNotDirectory(fd);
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

MeasurementFile::MeasurementFile(MeasurementFile&& other) noexcept { *this = std::move(other); }

MeasurementFile& MeasurementFile::operator=(MeasurementFile&& other) noexcept {
  if (this == &other) return *this;
  Close();
  fd_ = std::exchange(other.fd_, -1);
  ownsFd_ = std::exchange(other.ownsFd_, false);
  open_ = std::exchange(other.open_, false);
  memory_ = std::exchange(other.memory_, false);
  atEnd_ = std::exchange(other.atEnd_, false);
  buffer_ = std::move(other.buffer_);
  other.buffer_.clear();
  pos_ = std::exchange(other.pos_, 0);
  end_ = std::exchange(other.end_, 0);
  return *this;
}

MeasurementFile::~MeasurementFile() { Close(); }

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
  // Most measurement files are a few hundred bytes: the first fill reads
  // into a small buffer, and only a file that needs a second fill gets the
  // large one.
  if (buffer_.size() < kFirstBufferSize) {
    buffer_.resize(kFirstBufferSize);
  } else if (buffer_.size() < kBufferSize) {
    buffer_.resize(kBufferSize);
  }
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
      // A non-blocking descriptor handed over by the caller: wait for data.
      struct pollfd waiting {fd_, POLLIN, 0};
      (void)poll(&waiting, 1, -1);
      continue;
    }
    pos_ = end_ = 0;
    ThrowErrno(error);
  }
}

}  // namespace duroridu
