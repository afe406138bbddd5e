#include "cli/NameList.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/NameQuoting.h"

namespace duroridu::cli {

void AddNameListOptions(CLI::App& app, NameListOptions& options, const std::string& what) {
  app.add_option("--files-from", options.from,
                 "Read further " + what + " names from LIST, one per\nline ('-' reads standard input)")
      ->type_name("LIST");
  app.add_flag("--null", options.null, "Names in LIST end with a NUL byte, not a line\nfeed (find -print0)");
}

bool ReadNameList(const std::string& from, bool null, std::vector<std::string>& names, std::string& error) {
  const bool standardInput = from == "-";
  const int descriptor = standardInput ? STDIN_FILENO : open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = QuoteName(from) + ": " + std::strerror(errno);
    return false;
  }
  const char end = null ? '\0' : '\n';
  std::string name;
  char block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(descriptor, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = QuoteName(from) + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    const char* const last = block + got;
    for (const char* p = block; p < last;) {
      const char* stop = std::find(p, last, end);
      name.append(p, stop);
      if (stop == last) break;
      if (!name.empty()) names.push_back(std::move(name));
      name.clear();
      p = stop + 1;
    }
  }
  if (ok && !name.empty()) names.push_back(std::move(name));
  if (!standardInput) close(descriptor);
  return ok;
}

std::optional<std::string> CollectNames(const NameListOptions& options, const std::string& what,
                                        std::vector<std::string>& names) {
  if (options.from.empty()) {
    if (names.empty()) return what + " is required";
    return std::nullopt;
  }
  if (options.from == "-" && std::find(names.begin(), names.end(), "-") != names.end())
    return "'-' cannot be read as a " + what + " while --files-from=- reads standard input";
  std::string error;
  const std::size_t given = names.size();
  if (!ReadNameList(options.from, options.null, names, error)) return "--files-from: " + error;
  if (options.from == "-" &&
      std::find(names.begin() + static_cast<std::ptrdiff_t>(given), names.end(), "-") != names.end())
    return "--files-from=-: '-' cannot be read as a " + what + " from standard input that holds the list";
  return std::nullopt;
}

}  // namespace duroridu::cli
