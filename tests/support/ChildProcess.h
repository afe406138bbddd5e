// Starting a program under test as a child process, its standard streams
// on files or on a descriptor the test holds.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace duroridu::test {

struct ChildStreams {
  std::string stdinPath = "/dev/null";
  // Standard output into the file `stdoutPath`, or onto `stdoutFd` when it
  // is not -1.
  std::string stdoutPath = "/dev/null";
  int stdoutFd = -1;
  std::string stderrPath = "/dev/null";
  // SIGINT, SIGPIPE and SIGTERM at their default actions, as from an interactive
  // shell, whatever the test process does with them.
  bool defaultSignals = false;
};

// Starts `program` with `args` (without the program itself). Returns the
// process id, or -1 with `error` set to posix_spawn's error number.
inline pid_t StartChild(const std::string& program, const std::vector<std::string>& args,
                        const ChildStreams& streams, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.stdinPath.c_str(), O_RDONLY, 0);
  if (streams.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, streams.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, streams.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (streams.defaultSignals) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace duroridu::test
