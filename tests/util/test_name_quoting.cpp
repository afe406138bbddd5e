// File names in duroridu-cli's text output and messages: printable names
// pass unchanged, any other is quoted for the shell.
#include <gtest/gtest.h>

#include <string>

#include "util/NameQuoting.h"

namespace duroridu {
namespace {

using namespace std::string_literals;

TEST(QuoteName, PrintableNamesPassAndTheRestIsQuotedForTheShell) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"examples/maize.txt", "examples/maize.txt"},
      {"plot 1, \"north\" & 'south'.txt", "plot 1, \"north\" & 'south'.txt"},  // no control: as it is
      {"Buche-H\xC3\xB6he \xE2\x82\xAC \xF0\x9F\x8C\xB3.txt",
       "Buche-H\xC3\xB6he \xE2\x82\xAC \xF0\x9F\x8C\xB3.txt"},
      {"", ""},
      {"a\nb.txt", "$'a\\nb.txt'"},
      {"forged\nb.txt:3: zero transmittance set to 1", "$'forged\\nb.txt:3: zero transmittance set to 1'"},
      {"\x1b[2J\x1b]0;title\x07", "$'\\033[2J\\033]0;title\\a'"},
      {"tab\there\r", "$'tab\\there\\r'"},
      {"it's\n\\", "$'it\\'s\\n\\\\'"},
      {"nul\0and del\x7f"s, "$'nul\\000and del\\177'"},
      {"latin1-\xF6.txt", "$'latin1-\\366.txt'"},  // not UTF-8
      {"c1-\xC2\x9B"
       "31m",
       "$'c1-\\302\\23331m'"},                     // U+009B, a one-byte CSI
      {"cut-\xE2\x82\n", "$'cut-\\342\\202\\n'"},  // a sequence broken off
      {"overlong-\xC0\xAF", "$'overlong-\\300\\257'"},
      {"surrogate-\xED\xA0\x80", "$'surrogate-\\355\\240\\200'"},
      {"\xC3\xA9\n", "$'\xC3\xA9\\n'"},  // printable characters stay as they are inside the quotes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteName(c.name), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace duroridu
