// File names and option values as they are written into text output and
// messages: a name or value never carries a line break or a terminal escape
// sequence through.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace duroridu {

namespace detail {

// Length of the well-formed UTF-8 sequence of a printable character at
// `text[i]` (2 to 4 bytes), or 0 when the bytes there are none: a stray or
// overlong byte, a surrogate, or a C1 control such as U+009B, which some
// terminals take for the start of an escape sequence.
inline std::size_t PrintableUtf8Length(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace detail

// `name` unchanged when it is printable text (ASCII or UTF-8), else quoted
// the way GNU coreutils quote names for the shell: $'...' with \n, \t and
// the other C escapes, \' and \\, and every other control byte or byte that
// is no character as \ooo. A line break or an escape sequence in a file
// name can then neither forge a report line nor drive the terminal, and the
// quoted form pasted into a shell names the same file.
// QuoteName("plot 1.txt") -> plot 1.txt
// QuoteName("a\nb")       -> $'a\nb'
// QuoteName("\x1b[2J")    -> $'\033[2J'
inline std::string QuoteName(const std::string& name) {
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
    } else if (const std::size_t length = detail::PrintableUtf8Length(name, i)) {
      i += length;
    } else {
      plain = false;
    }
  }
  if (plain) return name;

  std::string quoted = "$'";
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if (const std::size_t length = detail::PrintableUtf8Length(name, i)) {
        quoted.append(name, i, length);
        i += length;
        continue;
      }
    }
    ++i;
    // The C escapes of the shell's $'...', and the two bytes it needs escaped.
    static constexpr char kEscaped[] = "\a\b\t\n\v\f\r\\'";
    static constexpr char kEscapes[] = "abtnvfr\\'";
    if (const char* hit = c != 0 ? std::strchr(kEscaped, c) : nullptr) {
      quoted += '\\';
      quoted += kEscapes[hit - kEscaped];
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else {
      quoted += '\\';
      quoted += static_cast<char>('0' + (c >> 6));
      quoted += static_cast<char>('0' + ((c >> 3) & 7));
      quoted += static_cast<char>('0' + (c & 7));
    }
  }
  quoted += '\'';
  return quoted;
}

// `text` with every control byte and every byte that is no printable
// character written as the shell's $'...' would write it (\n, \033), and
// nothing else changed: for messages that quote what the user typed.
inline std::string EscapeControls(const std::string& text) {
  const std::string quoted = QuoteName(text);
  if (quoted == text) return text;
  return quoted.substr(2, quoted.size() - 3);  // without the $'...' around it
}

// An option value in a message: in single quotes when it is printable text,
// otherwise as QuoteName quotes it (which brings its own quotes).
// QuoteValue("12")     -> '12'
// QuoteValue("x\nfake") -> $'x\nfake'
inline std::string QuoteValue(const std::string& value) {
  std::string quoted = QuoteName(value);
  return quoted != value ? quoted : "'" + value + "'";
}

}  // namespace duroridu
