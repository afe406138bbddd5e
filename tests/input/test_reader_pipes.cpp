// What may keep a read waiting: devices are refused, a FIFO waits for its
// writer the way cat does, and a wait whose poll fails ends the read with an
// error instead of turning for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "input/MeasurementFile.h"
#include "input/MeasurementReader.h"
#include "tests/support/FakeQuestions.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu {
namespace {

using Scratch = test::ScratchFolder;

// The message of the NotAFileError that opening `path` gives, or "" when
// there is none.
std::string RefusalOf(const std::function<MeasurementFile()>& open) {
  try {
    open();
  } catch (const NotAFileError& e) {
    return e.what();
  }
  return "";
}

TEST(MeasurementFileKinds, DevicesSocketsAndWhereAskedFifosAreRefused) {
  Scratch scratch;
  const std::string fifo = scratch.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = scratch.Path("socket");
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string device = "Not a measurement file: this is a device";
  const struct {
    std::string path;
    FileKinds kinds;
    std::string refusal;
  } cases[] = {
      {"/dev/zero", FileKinds::RegularAndFifos, device},  // would never end
      {"/dev/null", FileKinds::RegularOnly, device},
      {socketPath, FileKinds::RegularAndFifos, "Not a measurement file: this is a socket"},
      {fifo, FileKinds::RegularOnly,
       "Not a measurement file: this is a pipe (FIFO); only regular files can be opened here"},
      {fifo, FileKinds::RegularAndFifos, ""},  // opened at once, even without a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RefusalOf([&] { return MeasurementFile::Open(c.path, c.kinds); }), c.refusal);
  }
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  EXPECT_EQ(RefusalOf([&] { return MeasurementFile::FromDescriptor(zero, true); }), device);
  EXPECT_LT(fcntl(zero, F_GETFD), 0) << "the handed-over descriptor is closed";
  close(listening);
  int connected[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connected), 0);
  EXPECT_EQ(RefusalOf([&] { return MeasurementFile::FromDescriptor(connected[0], true); }),
            "Not a measurement file: this is a socket")
      << "a socket on standard input as well";
  close(connected[1]);
}

// What the messages say where the code's own text would puzzle.
TEST(MeasurementFileKinds, AnEmptyNameAndAClosedStandardInputAreNamedPlainly) {
  const auto failure = [](const std::function<MeasurementFile()>& open) {
    try {
      open();
    } catch (const InputOutputError& e) {
      return std::to_string(e.code()) + " " + e.what();
    }
    return std::string("opened");
  };
  EXPECT_EQ(failure([] { return MeasurementFile::Open(""); }), "3 the file name is empty");
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  close(STDIN_FILENO);
  const std::string closed = failure([] { return MeasurementFile::FromDescriptor(STDIN_FILENO, false); });
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(closed, std::to_string(EBADF) + " standard input is closed");
}

// A FIFO read with a writer that comes late; `data` empty: one that comes
// and goes without writing.
int ReadFifoWithLateWriter(const std::string& data) {
  Scratch scratch;
  const std::string fifo = scratch.Path("fifo");
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MeasurementFile file = MeasurementFile::Open(fifo);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    for (char c : data) {  // a byte at a time: the reader must wait in between
      EXPECT_EQ(write(fd, &c, 1), 1);
    }
    close(fd);
  });
  ScriptedQuestions answers;
  TMeasurementTable table;
  ReadMeasurements(file, answers, table);
  writer.join();
  return table.MeasurementCount;
}

TEST(MeasurementFileKinds, AFifoWaitsForItsWriterLikeCat) {
  EXPECT_EQ(ReadFifoWithLateWriter("Angle T\n10 0.5\n20 0.25 3\n30 0.125"), 3);
  EXPECT_EQ(ReadFifoWithLateWriter(""), 0);
}

// Puts a poll of the test's own in place for one test.
class PollStandIn {
 public:
  explicit PollStandIn(detail::PollFunction poll) : saved_(detail::pollForRead) {
    detail::pollForRead = poll;
  }
  ~PollStandIn() { detail::pollForRead = saved_; }

 private:
  detail::PollFunction saved_;
};

// A wait that nothing ends by itself stops when the caller's check says so:
// a FIFO without a writer, and a blocking pipe (standard input) whose writer
// stays silent after the first record. The check is asked again and again
// while the wait lasts, and the records read before it stay.
TEST(MeasurementFileKinds, TheCallersStopCheckEndsAWait) {
  Scratch scratch;
  const std::string fifo = scratch.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);  // blocking, as standard input is
  ASSERT_EQ(write(ends[1], "10 0.5\n", 7), 7);
  const struct {
    const char* what;
    std::function<MeasurementFile()> open;
    int records;
  } cases[] = {
      {"a FIFO without a writer", [&] { return MeasurementFile::Open(fifo); }, 0},
      {"a silent blocking pipe", [&] { return MeasurementFile::FromDescriptor(ends[0], false); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeasurementFile file = c.open();
    ScriptedQuestions answers;
    int asked = 0;
    answers.SetStopCheck([&asked] { return ++asked == 3; });
    TMeasurementTable table;
    EXPECT_THROW(ReadMeasurements(file, answers, table), ReadInterruptedError);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(table.MeasurementCount, c.records);
    EXPECT_FALSE(file.IsOpen());
  }
  close(ends[0]);
  close(ends[1]);
}

int pollCalls = 0;
int feedFd = -1;  // the write end the EINTR case feeds after the signal

TEST(MeasurementFileKinds, AFailingPollEndsTheReadInsteadOfSpinning) {
  const struct {
    const char* what;
    detail::PollFunction poll;
    int code;  // 0: the data arrives
  } cases[] = {
      {"interrupted, then data",
       [](pollfd* fds, nfds_t, int) {
         if (++pollCalls < 3) {
           errno = EINTR;
           return -1;
         }
         EXPECT_EQ(write(feedFd, "10 0.5\n", 7), 7);
         close(feedFd);
         fds[0].revents = POLLIN;
         return 1;
       },
       0},
      {"out of memory",
       [](pollfd*, nfds_t, int) {
         ++pollCalls;
         errno = ENOMEM;
         return -1;
       },
       ENOMEM},
      {"no event though there is no timeout",
       [](pollfd*, nfds_t, int) {
         ++pollCalls;
         return 0;
       },
       30},
      {"an invalid descriptor",
       [](pollfd* fds, nfds_t, int) {
         ++pollCalls;
         fds[0].revents = POLLNVAL;
         return 1;
       },
       EBADF},
      {"an error that read does not report",
       [](pollfd* fds, nfds_t, int) {
         ++pollCalls;
         fds[0].revents = POLLERR;
         return 1;
       },
       30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);  // empty, writer open: read says EAGAIN
    feedFd = ends[1];
    pollCalls = 0;
    PollStandIn standIn(c.poll);
    MeasurementFile file = MeasurementFile::FromDescriptor(ends[0], true);
    int code = 0;
    try {
      ScriptedQuestions answers;
      TMeasurementTable table;
      ReadMeasurements(file, answers, table);
      EXPECT_EQ(table.MeasurementCount, 1);
    } catch (const InputOutputError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, c.code);
    // The failing wait is tried again for the header line at most: the read
    // takes a failed number for one.
    EXPECT_LE(pollCalls, c.code == 0 ? 3 : 2);
    if (c.code != 0) close(ends[1]);
  }
}

}  // namespace
}  // namespace duroridu
