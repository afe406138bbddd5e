// Every example of the README gives the output shown under it. An example is
// an indented line starting with "$ " (continued while a quote is open or
// the line ends in a backslash); the indented lines after it, up to the next
// example or the end of the block, are its output. The commands run in the
// source tree as a user types them after the README's set-up commands, with
// this build's duroridu-cli standing for build/default/cli/duroridu-cli and
// this build's Python module on the path of python3.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace duroridu {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string Section, Command, Output;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Example> ExamplesOf(const std::string& readme) {
  std::istringstream lines(readme);
  std::vector<Example> examples;
  std::string section;
  bool current = false;  // indented lines belong to the last example
  bool open = false;     // its command goes on
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    if (line.empty()) continue;
    if (line.rfind("    ", 0) != 0) {
      current = open = false;
      continue;
    }
    const std::string text = line.substr(4);
    if (text.rfind("$ ", 0) == 0) {
      examples.push_back({section, text.substr(2), ""});
      current = true;
    } else if (!current) {
      continue;
    } else if (open) {
      examples.back().Command += "\n" + text;
    } else {
      examples.back().Output += text + "\n";
    }
    const std::string& command = examples.back().Command;
    open = examples.back().Output.empty() &&
           (std::count(command.begin(), command.end(), '\'') % 2 == 1 ||
            std::count(command.begin(), command.end(), '"') % 2 == 1 || command.back() == '\\');
  }
  return examples;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

TEST(Readme, EveryExampleGivesItsOutput) {
  const fs::path root = fs::path(DURORIDU_EXAMPLES).parent_path();
  const std::vector<Example> examples = ExamplesOf(ReadAll(root / "README.md"));
  ASSERT_GE(examples.size(), 8u);
  const std::string python = DURORIDU_PYTHON_DIR;
  int run = 0;
  for (const Example& example : examples) {
    std::string command = example.Command;
    // Every duroridu-cli of an example is the one that "./build.sh run" builds.
    std::string bare = command;
    ReplaceAll(bare, "build/default/cli/duroridu-cli", "");
    EXPECT_EQ(bare.find("duroridu-cli"), std::string::npos)
        << "an example runs a duroridu-cli that the set-up commands do not build: " << example.Command;
    ReplaceAll(command, "build/default/cli/duroridu-cli", DURORIDU_CLI);
    if (command.find("import duroridu") != std::string::npos) {
      if (python.empty()) continue;  // the module is not built in this tree
      command = "PYTHONPATH='" + python + "' " + command;
    }
    const fs::path out = fs::temp_directory_path() / ("duroridu-readme-" + std::to_string(::getpid()));
    const std::string shell = "cd '" + root.string() + "' && " + command;
    // Some examples show a failure: the output alone is compared.
    (void)std::system(("bash -c \"$(cat <<'EOF'\n" + shell + "\nEOF\n)\" >'" + out.string() + "'").c_str());
    EXPECT_EQ(ReadAll(out), example.Output) << example.Section << ": " << example.Command;
    fs::remove(out);
    ++run;
  }
  EXPECT_GE(run, 7);
}

}  // namespace
}  // namespace duroridu
