// Messages of the core's option parsers in a window's words: the options'
// names ("--from=80", "--latitude:") replaced by the names of the fields
// that set them.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// `message` with each of `replacements` {what, by} replaced everywhere, in
// their order, and its first letter capital.
inline std::string InFieldWords(std::string message,
                                const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (const auto& [what, by] : replacements)
    for (std::size_t at = message.find(what); at != std::string::npos;
         at = message.find(what, at + by.size()))
      message.replace(at, what.size(), by);
  return Capitalised(message);
}
