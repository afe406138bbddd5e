// duroridu-cli's batches as a separate process: files on all cores in the
// order given, lists of names from --files-from in both modes, and photo
// output streamed so that an interrupt keeps every finished photo.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu {
namespace {

const std::string kExamples = DURORIDU_EXAMPLES;
const std::string kPhoto = kExamples + "/photos/synthetic-fisheye.jpg";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct CliResult {
  int status = -1;
  std::string out, err;
};

CliResult Cli(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
  test::ScratchFolder scratch;
  test::ChildStreams streams;
  streams.stdinPath = stdinPath;
  streams.stdoutPath = scratch.Path("out");
  streams.stderrPath = scratch.Path("err");
  int error = 0;
  const pid_t pid = test::StartChild(DURORIDU_CLI, args, streams, error);
  CliResult run;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << DURORIDU_CLI;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(scratch.Path("out"));
  run.err = ReadAll(scratch.Path("err"));
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Many files of different results on all cores: the same bytes as one run
// per file, in the order given, notes and errors included.
TEST(CliBatch, FilesRunInParallelGiveTheOutputOfOneAtATime) {
  const std::vector<std::string> kinds = {kExamples + "/maize.txt", kExamples + "/beech.dat",
                                          kExamples + "/no-such-file.txt",
                                          kExamples + "/birch-two-headers.txt", kExamples + "/zero-ring.txt"};
  for (const char* format : {"--format=csv", "--format=json", "--format=text"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {format, "--report"};
    for (int i = 0; i < 60; ++i) args.push_back(kinds[static_cast<std::size_t>(i * 7) % kinds.size()]);
    const CliResult all = Cli(args);
    EXPECT_EQ(all.status, 1);
    // One at a time: the JSON array and the CSV header appear once.
    std::string out, err;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const CliResult one = Cli({format, "--report", args[i]});
      std::string text = one.out;
      if (std::string(format) == "--format=csv" && i > 2) text = text.substr(text.find('\n') + 1);
      if (std::string(format) == "--format=json") {
        text = text.substr(2, text.size() - 5);  // "[\n" ... "\n]\n"
        text = (i > 2 ? ",\n" : "[\n") + text;
      }
      out += text;
      err += one.err;
    }
    if (std::string(format) == "--format=json") out += "\n]\n";
    EXPECT_EQ(all.out, out);
    EXPECT_EQ(all.err, err);
  }
}

TEST(CliBatch, FilesFromAListInBothModes) {
  test::ScratchFolder dir;
  const std::vector<std::string> files = {kExamples + "/maize.txt", kExamples + "/beech.dat",
                                          kExamples + "/poplar-walks.txt"};
  const CliResult direct = Cli({"--format=csv", files[0], files[1], files[2]});
  ASSERT_EQ(direct.status, 0) << direct.err;
  // One name a line (the last without its line feed), and NUL-ended names.
  const std::string lines = dir.Write("lines", files[1] + "\n\n" + files[2]);
  const std::string nuls =
      dir.Write("nuls", files[1] + std::string(1, '\0') + files[2] + std::string(1, '\0'));
  EXPECT_EQ(Cli({"--format=csv", files[0], "--files-from=" + lines}).out, direct.out);
  EXPECT_EQ(Cli({"--format=csv", "--null", "--files-from", nuls, files[0]}).out, direct.out);
  EXPECT_EQ(Cli({"--format=csv", files[0], "--files-from=-"}, lines).out, direct.out);
  // An empty list is no work, not an error.
  const CliResult none = Cli({"--format=json", "--files-from=" + dir.Write("empty", "")});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "[]\n");

  const std::string photos = dir.Write("photos", kPhoto + "\n" + kPhoto + "\n");
  const CliResult listed = Cli({"photo", "--format=csv", "--files-from=" + photos});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, Cli({"photo", "--format=csv", kPhoto, kPhoto}).out);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--files-from=" + dir.Path("missing")}, "No such file or directory"},
      {{"--files-from=-", "-"}, "standard input"},
      {{"--format=csv"}, "FILE is required"},
      {{"photo"}, "IMAGE is required"},
      {{"photo", "--files-from=" + dir.Path("missing")}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    const CliResult bad = Cli(c.args);
    EXPECT_EQ(bad.status, 2) << c.args.back();
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

TEST(CliBatch, PhotoJsonStreamsAndJsonLinesExist) {
  const CliResult json = Cli({"photo", "--format=json", "--draws=0", kPhoto, "/no/such.jpg"});
  const CliResult jsonl = Cli({"photo", "--format=jsonl", "--draws=0", kPhoto, "/no/such.jpg"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(jsonl.status, 1);
  const nlohmann::json whole = nlohmann::json::parse(json.out);
  const std::vector<std::string> lines = Lines(jsonl.out);
  ASSERT_EQ(lines.size(), 2u) << jsonl.out;
  EXPECT_EQ(nlohmann::json::parse(lines[0]), whole[0]);
  EXPECT_EQ(nlohmann::json::parse(lines[1]), whole[1]);
  EXPECT_TRUE(whole[1]["photo"].is_null());
}

// Two photos done, then one that waits for a FIFO's writer: SIGINT or
// SIGTERM ends the run with both finished objects written, the JSON array a
// valid prefix.
TEST(CliBatch, AnInterruptKeepsEveryFinishedPhoto) {
  test::ScratchFolder dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const nlohmann::json whole =
      nlohmann::json::parse(Cli({"photo", "--format=json", "--draws=0", kPhoto, kPhoto}).out);
  for (const auto& [format, signal] : {std::pair{"--format=json", SIGINT}, {"--format=jsonl", SIGTERM}}) {
    SCOPED_TRACE(format);
    test::ChildStreams streams;
    streams.stdoutPath = dir.Path("out");
    streams.stderrPath = dir.Path("err");
    streams.defaultSignals = true;
    int error = 0;
    const pid_t pid =
        test::StartChild(DURORIDU_CLI, {"photo", format, "--draws=0", kPhoto, kPhoto, fifo}, streams, error);
    ASSERT_GT(pid, 0);
    // Until both photos are written (the output is a file, written as
    // results are committed only at the end or on the signal: wait long
    // enough for two small photos).
    usleep(1500 * 1000);
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    const std::string text = ReadAll(dir.Path("out"));
    nlohmann::json finished = nlohmann::json::array();
    if (std::string(format) == "--format=json") {
      ASSERT_FALSE(text.empty());
      ASSERT_EQ(text.back(), '}') << text;
      finished = nlohmann::json::parse(text + "\n]");
    } else {
      for (const std::string& line : Lines(text)) finished.push_back(nlohmann::json::parse(line));
    }
    EXPECT_EQ(finished, whole);
  }
}

}  // namespace
}  // namespace duroridu
