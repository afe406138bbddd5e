// --files-from=FILE and --null, in both modes: lists of names longer than a
// command line may hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace duroridu::cli {

struct NameListOptions {
  std::string from;  // empty: no list
  bool null = false;
};

// Adds --files-from and --null to `app`; `what` names an entry ("FILE",
// "IMAGE").
void AddNameListOptions(CLI::App& app, NameListOptions& options, const std::string& what);

// Reads the names of the list `from` ("-" is standard input): one per line
// (a line feed ends a name; a last name without one counts), or ended by NUL
// bytes with `null`, as find -print0 writes them. Empty names are skipped.
// False, with `error` set, when the list cannot be read.
bool ReadNameList(const std::string& from, bool null, std::vector<std::string>& names, std::string& error);

// After parsing: the names of the command line, then those of the list.
// Gives a usage message when there is no name at all without a list, when
// the list cannot be read, or when '-' stands for a photo or file while the
// list is read from standard input.
std::optional<std::string> CollectNames(const NameListOptions& options, const std::string& what,
                                        std::vector<std::string>& names);

}  // namespace duroridu::cli
