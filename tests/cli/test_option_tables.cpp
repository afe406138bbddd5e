// The files that cannot be generated from the option tables (the shell
// completions and the manual page) are held equal to them here: every
// option of both modes is offered, with the value lists of the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/AnalysisOptionCheck.h"
#include "cli/CommandLine.h"
#include "light/LightRegime.h"
#include "photo/PhotoSettings.h"
#include "sun/SunReport.h"

namespace duroridu {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(DURORIDU_EXAMPLES).parent_path();

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The manual page writes a dash as "\-".
std::string Roff(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
  return escaped;
}

struct Option {
  std::string name;
  std::vector<std::string> choices;
  bool flag = false;
  bool photoOnly = false;
};

std::vector<Option> EveryOption() {
  std::vector<Option> options;
  for (const AnalysisOptionEntry& entry : AnalysisOptionTable())
    options.push_back({entry.Name, entry.Choices, false, false});
  for (const photo::PhotoOption& entry : photo::PhotoOptions()) {
    Option option{entry.Name, {}, *entry.ValueName == '\0', true};
    if (entry.Choices != nullptr && !option.flag) option.choices = entry.Choices();
    options.push_back(option);
  }
  return options;
}

std::vector<std::string> FormatNamesOf(bool photos) {
  std::vector<std::string> names;
  for (const cli::FormatEntry& entry : cli::Formats())
    if (photos ? entry.Photos : entry.Files) names.emplace_back(entry.Name);
  return names;
}

TEST(OptionTables, CompletionsOfferEveryOptionAndItsValues) {
  const std::string bash = ReadAll(kSource / "packaging/completion/duroridu-cli");
  const std::string zsh = ReadAll(kSource / "packaging/completion/_duroridu-cli");
  ASSERT_FALSE(bash.empty());
  ASSERT_FALSE(zsh.empty());
  for (const Option& option : EveryOption()) {
    SCOPED_TRACE(option.name);
    const std::string offered = "--" + option.name + (option.flag ? " " : "=");
    EXPECT_NE(bash.find(offered), std::string::npos);
    EXPECT_NE(zsh.find("'--" + option.name + (option.flag ? "[" : "=[")), std::string::npos);
    if (option.choices.empty()) continue;
    EXPECT_NE(bash.find("--" + option.name + ") values='" + Joined(option.choices) + "'"), std::string::npos);
    EXPECT_NE(zsh.find(":(" + Joined(option.choices) + ")'"), std::string::npos);
  }
  std::vector<std::string> lists;
  for (photo::PhotoList list : photo::kPhotoLists) lists.emplace_back(photo::PhotoListName(list));
  EXPECT_NE(bash.find("--list) values='" + Joined(lists) + "'"), std::string::npos);
  EXPECT_NE(zsh.find(":(" + Joined(lists) + ")'"), std::string::npos);
  EXPECT_NE(bash.find("values='" + Joined(FormatNamesOf(false)) + "'; fi"), std::string::npos);
  EXPECT_NE(bash.find("then values='" + Joined(FormatNamesOf(true)) + "'"), std::string::npos);
  EXPECT_NE(zsh.find(":format:(" + Joined(FormatNamesOf(false)) + ")'"), std::string::npos);
  EXPECT_NE(zsh.find(":format:(" + Joined(FormatNamesOf(true)) + ")'"), std::string::npos);
}

// The sun and light modes: each option of their tables offered in its mode
// (light and plot also take the photo options, which the test above holds).
TEST(OptionTables, CompletionsKnowTheSunAndLightModes) {
  const std::string bash = ReadAll(kSource / "packaging/completion/duroridu-cli");
  const std::string zsh = ReadAll(kSource / "packaging/completion/_duroridu-cli");
  const auto section = [](const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    return start == std::string::npos ? std::string() : text.substr(start, text.find(to, start) - start);
  };
  const std::string bashSun = section(bash, "$cur == -* && $mode == sun ]]", "return");
  const std::string bashLight = section(bash, "$cur == -* && $mode == light ]]", "return");
  const std::string zshSun = section(zsh, "[[ $words[2] == sun ]]", "elif");
  const std::string zshLight = section(zsh, "[[ $words[2] == light ]]", "elif");
  const std::string zshPhoto = section(zsh, "photo_options=(", "\n)\n");
  for (const auto& [names, bashPart, zshPart] :
       {std::tuple{sun::SunOptionNames(), bashSun, zshSun},
        std::tuple{light::LightOptionNames(), bashLight, zshLight},
        std::tuple{photo::PhotoOptionNames(), bashLight, zshPhoto}}) {
    ASSERT_FALSE(bashPart.empty());
    ASSERT_FALSE(zshPart.empty());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const bool flag = name == "zonal";
      EXPECT_NE(bashPart.find("--" + name + (flag ? " " : "=")), std::string::npos);
      EXPECT_NE(zshPart.find("'--" + name + (flag ? "[" : "=[")), std::string::npos);
    }
  }
  // The photo options in each mode that takes them.
  for (const char* mode : {"photo", "plot", "light"})
    EXPECT_NE(section(zsh, std::string("[[ $words[2] == ") + mode + " ]]", "elif").find("photo_options"),
              std::string::npos)
        << mode;
  EXPECT_NE(bash.find("compgen -W 'photo plot sun light'"), std::string::npos);
  EXPECT_NE(zsh.find("compadd photo plot sun light"), std::string::npos);
}

TEST(OptionTables, TheManualPageNamesEveryOption) {
  const std::string man = ReadAll(kSource / "packaging/man/duroridu-cli.1.in");
  ASSERT_FALSE(man.empty());
  for (const Option& option : EveryOption()) {
    SCOPED_TRACE(option.name);
    EXPECT_NE(man.find(Roff("--" + option.name)), std::string::npos);
    // Short value lists are spelt out in the option's line:
    // .BR \-\-sd\-kind= { sd | se }.
    if (option.choices.empty() || option.choices.size() > 4) continue;
    const std::size_t start = man.find(".BR " + Roff("--" + option.name) + "= {");
    ASSERT_NE(start, std::string::npos);
    const std::string line = man.substr(start, man.find('\n', start) - start);
    for (const std::string& choice : option.choices)
      EXPECT_NE(line.find(" " + Roff(choice) + " "), std::string::npos) << line << " lacks " << choice;
  }
  std::string formats;
  for (const std::string& name : FormatNamesOf(true)) formats += (formats.empty() ? "" : " | ") + name;
  EXPECT_NE(man.find("\\-\\-format= { " + formats + " }"), std::string::npos) << formats;
}

// The version is the CMake project's; the programs, the module, the
// manual pages and the metainfo take it from there. The files that name it
// as text are held to it here.
TEST(Version, FilesThatNameItAgreeWithTheProject) {
  const std::string version = DURORIDU_VERSION;
  EXPECT_NE(ReadAll(kSource / "CITATION.cff").find("\nversion: " + version + "\n"), std::string::npos);
  EXPECT_EQ(ReadAll(kSource / "packaging/changelog").rfind("duroridu (" + version + ")", 0), 0u);
  EXPECT_NE(ReadAll(kSource / "python/README.md").find("# Version: " + version), std::string::npos);
}

}  // namespace
}  // namespace duroridu
