// A measurement file opened for reading as bytes. The reader consumes it
// through a buffer and closes it; the caller opens it.
#pragma once

#include <cstddef>
#include <string>

namespace duroridu {

class MeasurementFile {
 public:
  // Opens an existing file for reading. Throws InputOutputError with the
  // code of the failure: 2 "File not found", 3 "Invalid filename",
  // 4 "Too many open files", 5 "File access denied", else the system's code.
  static MeasurementFile Open(const std::string& path);
  // Takes over an open descriptor (standard input for the command line tool).
  static MeasurementFile FromDescriptor(int fd, bool closeWhenDone);
  // Bytes held in memory (tests, fuzzing).
  static MeasurementFile FromBytes(std::string bytes);

  MeasurementFile(MeasurementFile&& other) noexcept;
  MeasurementFile& operator=(MeasurementFile&& other) noexcept;
  MeasurementFile(const MeasurementFile&) = delete;
  MeasurementFile& operator=(const MeasurementFile&) = delete;
  ~MeasurementFile();  // closes the file if still open

  bool IsOpen() const { return open_; }
  void Close();

  // Next byte (0..255) without consuming it, or -1 at the physical end.
  // Throws InputOutputError on a read failure.
  int Peek();
  // Consumes the byte Peek() returned.
  void Advance() { ++pos_; }

 private:
  MeasurementFile() = default;
  bool Fill();

  int fd_ = -1;
  bool ownsFd_ = false;
  bool open_ = false;
  bool memory_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace duroridu
