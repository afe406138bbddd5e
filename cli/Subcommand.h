// What the subcommands of duroridu-cli (sun, light) share: the usage error
// and the parsing of their command line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "util/NameQuoting.h"

namespace duroridu::cli {

// "COMMAND: MESSAGE" and the pointer to --help on standard error; the exit
// status of a usage error.
inline int SubcommandUsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", command,
               EscapeControls(message).c_str());
  return 2;
}

// Parses the arguments into `app`; the exit status when the command is to
// end here (help, a usage error). "--name=" with nothing after the sign
// would take the next argument as its value: it is refused.
inline std::optional<int> ParseSubcommand(CLI::App& app, int argc, char** argv, const char* command) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument.size() > 3 && argument.back() == '=' && argument.compare(0, 2, "--") == 0 &&
        argument.find('=') == argument.size() - 1)
      return SubcommandUsageError(command,
                                  argument.substr(0, argument.size() - 1) + ": the value is missing");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return SubcommandUsageError(command, e.what());
  }
  return std::nullopt;
}

}  // namespace duroridu::cli
