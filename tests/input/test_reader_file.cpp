// Measurement files on disk and descriptors: opening, the error codes of the
// file system, buffering across reads, and closing.
#include "input/MeasurementFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "input/MeasurementReader.h"
#include "tests/support/FakeQuestions.h"
#include "tests/support/ScratchFolder.h"
#include "util/FloatingPoint.h"

namespace duroridu {
namespace {

using TempDir = test::ScratchFolder;

int OpenErrorCode(const std::string& path) {
  try {
    MeasurementFile::Open(path);
  } catch (const InputOutputError& e) {
    return e.code();
  }
  return 0;
}

TEST(MeasurementFile, OpenReportsTheFailureCodes) {
  TempDir dir;
  const std::string plain = dir.Write("plain.txt", "10 0.5\n");
  EXPECT_EQ(OpenErrorCode(dir.path() + "/missing.txt"), 2);
  EXPECT_EQ(OpenErrorCode(dir.path() + "/missing/x.txt"), 2);
  EXPECT_EQ(OpenErrorCode(""), 3);
  EXPECT_EQ(OpenErrorCode(plain + "/x.txt"), 3) << "a path through a file";
  EXPECT_EQ(OpenErrorCode(std::string(5000, 'a')), 3);
  EXPECT_EQ(OpenErrorCode(dir.path()), 5) << "a directory";
  EXPECT_EQ(OpenErrorCode(plain), 0);
  EXPECT_STREQ(InputOutputError(OpenErrorCode(dir.path() + "/missing.txt")).what(), "File not found");
}

TEST(MeasurementFile, OpenRefusesAnUnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string secret = dir.Write("secret.txt", "10 0.5\n");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  EXPECT_EQ(OpenErrorCode(secret), 5);
}

TEST(MeasurementFile, OpenIsSharedWithReadersOnly) {
  TempDir dir;
  const std::string path = dir.Write("locked.txt", "10 0.5\n");
  {
    MeasurementFile first = MeasurementFile::Open(path);
    MeasurementFile second = MeasurementFile::Open(path);  // another reader
    EXPECT_TRUE(first.IsOpen() && second.IsOpen());
    const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0) << "a writer must wait for the readers";
    close(writer);
  }
  const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0) << "closing releases the lock";
  // A file being written is refused, and the message says why.
  EXPECT_THROW(
      {
        try {
          MeasurementFile::Open(path);
        } catch (const FileLockedError& e) {
          EXPECT_NE(std::string(e.what()).find("locked by another program"), std::string::npos) << e.what();
          throw;
        }
      },
      FileLockedError);
  close(writer);
}

TEST(MeasurementFile, SystemErrorNumbersBecomeCodes) {
  const struct {
    int error;
    int code;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3},   {ENAMETOOLONG, 3}, {EINVAL, 3},    {ELOOP, 3},
               {EMFILE, 4}, {ENFILE, 4},    {EACCES, 5},       {EPERM, 5},     {EISDIR, 5},
               {EIO, 30},   {ENETDOWN, 30}, {EISCONN, 30},     {ENXIO, ENXIO}, {ESTALE, ESTALE}};
  for (const auto& c : cases) EXPECT_EQ(IoCodeForErrno(c.error), c.code) << c.error;
}

TEST(MeasurementFile, ReadsARealFile) {
  MeasurementFile file = MeasurementFile::Open(DURORIDU_TEST_DATA "/reader/field_crlf.txt");
  ScriptedQuestions answers;
  TMeasurementTable table;
  ReadMeasurements(file, answers, table);
  EXPECT_FALSE(file.IsOpen());
  ASSERT_EQ(table.MeasurementCount, 5);
  EXPECT_EQ(table[1].Angle, 7.0);
  EXPECT_EQ(table[1].Extra, 0.01);
  EXPECT_EQ(table[3].Transmittance, 0.000001);
  EXPECT_EQ(table[4].Extra, 0.0);
  EXPECT_EQ(table[5].Transmittance, 0.088);
  // The column headings are a second header.
  EXPECT_EQ(answers.calls, (std::vector<std::string>{"skip@1", "confirm@2", "skip@2", "dialog@5"}));
}

TEST(MeasurementFile, TokensAndLinesCrossTheBuffer) {
  // A header far longer than the buffer, then records whose tokens straddle
  // the buffer's ends, then a Ctrl-Z and bytes that must not matter.
  std::string bytes = std::string(64 * 1024 - 3, '#') + "\n";
  int records = 0;
  while (bytes.size() < 300 * 1024) {
    bytes += "12.5 0.25 3\n" + std::string(4093, ' ') + "\n";
    ++records;
  }
  bytes +=
      "\x1a"
      "not a number\n";
  TempDir dir;
  const std::string path = dir.Write("big.txt", bytes);
  for (const bool fromDescriptor : {false, true}) {
    SCOPED_TRACE(fromDescriptor ? "descriptor" : "path");
    MeasurementFile file = fromDescriptor
                               ? MeasurementFile::FromDescriptor(open(path.c_str(), O_RDONLY), true)
                               : MeasurementFile::Open(path);
    ScriptedQuestions answers;
    TMeasurementTable table;
    ReadMeasurements(file, answers, table);
    EXPECT_EQ(table.MeasurementCount, records);
    for (int slot = 1; slot <= table.MeasurementCount; ++slot) {
      ASSERT_EQ(table[slot].Angle, 12.5);
      ASSERT_EQ(table[slot].Transmittance, 0.25);
      ASSERT_EQ(table[slot].Extra, 3.0);
    }
  }
}

TEST(MeasurementFile, ARecordAcrossTheSmallFirstFillReadsWhole) {
  // The first fill reads 4 KiB, later ones more: a record straddles its end
  // at every byte of the record.
  const std::string record = "12.5 0.25 3\n";
  TempDir dir;
  for (std::size_t shift = 1; shift <= record.size(); ++shift) {
    SCOPED_TRACE(shift);
    const std::string header = "#" + std::string(4096 - shift - 2, 'x') + "\n";
    MeasurementFile file = MeasurementFile::Open(dir.Write("f.txt", header + record + "20 0.5\n"));
    ScriptedQuestions answers;
    TMeasurementTable table;
    ReadMeasurements(file, answers, table);
    ASSERT_EQ(table.MeasurementCount, 2);
    EXPECT_EQ(table[1].Angle, 12.5);
    EXPECT_EQ(table[1].Transmittance, 0.25);
    EXPECT_EQ(table[1].Extra, 3.0);
    EXPECT_EQ(table[2].Angle, 20.0);
  }
}

// A short read ends a regular file that has given every byte it held when
// opened. The kernel's own files say they hold none and give their text a
// piece at a time, each read shorter than asked: they read to the end.
TEST(MeasurementFile, AFileThatTellsNoSizeIsReadToItsEnd) {
  const char* const path = "/proc/kallsyms";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no " << path;
  std::size_t expected = 0;
  std::string buffer(64 * 1024, '\0');
  for (ssize_t got; (got = read(fd, &buffer[0], buffer.size())) > 0;)
    expected += static_cast<std::size_t>(got);
  close(fd);
  if (expected <= 3 * 4096) GTEST_SKIP() << path << " is too short to tell";
  MeasurementFile file = MeasurementFile::Open(path);
  std::size_t bytes = 0;
  while (file.Peek() >= 0) {
    bytes += file.BufferedSize();
    file.Advance(file.BufferedSize());
  }
  EXPECT_EQ(bytes, expected);
}

TEST(MeasurementFile, DescriptorsStayOpenUnlessHandedOver) {
  for (const bool closeWhenDone : {false, true}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string bytes = "10 0.5\n20 0.25";
    ASSERT_EQ(write(pipeEnds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(pipeEnds[1]);
    MeasurementFile file = MeasurementFile::FromDescriptor(pipeEnds[0], closeWhenDone);
    ScriptedQuestions answers;
    TMeasurementTable table;
    ReadMeasurements(file, answers, table);
    EXPECT_EQ(table.MeasurementCount, 2);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(fcntl(pipeEnds[0], F_GETFD) >= 0, !closeWhenDone);
    if (!closeWhenDone) close(pipeEnds[0]);
  }
}

TEST(MeasurementFile, ADirectoryDescriptorIsRefused) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    MeasurementFile::FromDescriptor(fd, true);
    ADD_FAILURE() << "no error";
  } catch (const InputOutputError& e) {
    EXPECT_EQ(e.code(), 5);
  }
  EXPECT_LT(fcntl(fd, F_GETFD), 0) << "the handed-over descriptor is closed";
}

TEST(MeasurementFile, ReadFailureIsAnInputOutputError) {
  // A descriptor opened for writing only cannot be read: EBADF (9).
  TempDir dir;
  const std::string path = dir.Write("w.txt", "10 0.5\n");
  MeasurementFile file = MeasurementFile::FromDescriptor(open(path.c_str(), O_WRONLY | O_CLOEXEC), true);
  ScriptedQuestions answers;
  TMeasurementTable table;
  try {
    ReadMeasurements(file, answers, table);
    ADD_FAILURE() << "no error";
  } catch (const InputOutputError& e) {
    EXPECT_EQ(e.code(), EBADF);
    EXPECT_STREQ(e.what(), "I/O error 9");
  }
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(table.MeasurementCount, 0);
}

TEST(MeasurementFile, CloseIsIdempotentAndMovesHandOver) {
  MeasurementFile a = MeasurementFile::FromBytes("1 2");
  MeasurementFile b = std::move(a);
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from state is specified
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Peek(), '1');
  b.Close();
  b.Close();
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(b.Peek(), -1);
}

}  // namespace
}  // namespace duroridu
