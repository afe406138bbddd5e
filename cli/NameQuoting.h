// File names as duroridu-cli writes them into its text output and its
// messages.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace duroridu::cli {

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

}  // namespace duroridu::cli
