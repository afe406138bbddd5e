#include "input/MeasurementFile.h"

#include <utility>

#include "util/FloatingPoint.h"

// Placeholder implementation.
namespace duroridu {
MeasurementFile MeasurementFile::Open(const std::string&) { throw InputOutputError(kIoFileNotFound); }
MeasurementFile MeasurementFile::FromDescriptor(int, bool) { throw InputOutputError(kIoFileNotFound); }
MeasurementFile MeasurementFile::FromBytes(std::string bytes) {
  MeasurementFile f;
  f.buffer_ = std::move(bytes);
  f.open_ = true;
  f.memory_ = true;
  f.end_ = f.buffer_.size();
  return f;
}
MeasurementFile::MeasurementFile(MeasurementFile&& o) noexcept { *this = std::move(o); }
MeasurementFile& MeasurementFile::operator=(MeasurementFile&& o) noexcept {
  fd_ = std::exchange(o.fd_, -1);
  ownsFd_ = std::exchange(o.ownsFd_, false);
  open_ = std::exchange(o.open_, false);
  memory_ = o.memory_;
  buffer_ = std::move(o.buffer_);
  pos_ = o.pos_;
  end_ = o.end_;
  return *this;
}
MeasurementFile::~MeasurementFile() { Close(); }
void MeasurementFile::Close() { open_ = false; }
int MeasurementFile::Peek() { return pos_ < end_ ? static_cast<unsigned char>(buffer_[pos_]) : -1; }
bool MeasurementFile::Fill() { return false; }
}  // namespace duroridu
