/*
 * Turns typed dates, clock times and UTC offsets into numbers, and dates and hours back into text.
 * The parsers check the shape of the text first, convert its digits next and test the range last.
 * Clock times and offsets come out as decimal hours, so one can be subtracted from the other. A
 * parser that fails returns nothing and leaves a message in `error` that quotes the text.
 */
#include "sun/CivilTime.h"

#include <cmath>
#include <cstddef>

#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::sun {

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Checks nothing itself: the callers have passed the same span through Digits first. The spans are
// at most four digits long, so the value cannot overflow.
int Number(const std::string& text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Needs a value in 0..99; 7 gives "07".
std::string TwoDigits(long value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

std::optional<CivilDate> ParseIsoDate(const std::string& text, std::string& error) {
  if (text.size() != 10 || !Digits(text, 0, 4) || text[4] != '-' || !Digits(text, 5, 2) || text[7] != '-' ||
      !Digits(text, 8, 2)) {
    error = QuoteValue(text) + " is not a date YYYY-MM-DD";
    return std::nullopt;
  }
  CivilDate date{Number(text, 0, 4), Number(text, 5, 2), Number(text, 8, 2)};
  // The month is tested before DaysInMonth, which uses it as a table index. 2003-02-29 fails here,
  // 2004-02-29 passes.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month)) {
    error = QuoteValue(text) + " is no day of the calendar";
    return std::nullopt;
  }
  return date;
}

std::optional<double> ParseClockTime(const std::string& text, std::string& error) {
  // Set in advance for the early returns below and cleared on success.
  error = QuoteValue(text) + " is not a time HH:MM or HH:MM:SS";
  if (text.size() < 5 || !Digits(text, 0, 2) || text[2] != ':' || !Digits(text, 3, 2)) return std::nullopt;
  const int hours = Number(text, 0, 2), minutes = Number(text, 3, 2);
  double seconds = 0;
  if (text.size() > 5) {
    if (text[5] != ':' || !Digits(text, 6, 2)) return std::nullopt;
    seconds = Number(text, 6, 2);
    if (text.size() > 8) {
      // A decimal fraction of the second.
      if (text[8] != '.' || text.size() == 9 || !Digits(text, 9, text.size() - 9)) return std::nullopt;
      double fraction = 0;
      // The text from the point on gets a leading zero, so ".25" is read as "0.25".
      if (ParseOptionNumber("0" + text.substr(8), fraction) != OptionNumberStatus::kNumber)
        return std::nullopt;
      seconds += fraction;
    }
  }
  if (minutes > 59 || seconds >= 60 || hours > 24 || (hours == 24 && (minutes > 0 || seconds > 0))) {
    error = QuoteValue(text) + " is no time of day";
    return std::nullopt;
  }
  error.clear();
  return hours + minutes / 60.0 + seconds / 3600.0;
}

std::optional<double> ParseUtcOffset(const std::string& text, std::string& error) {
  error = QuoteValue(text) + " is not a UTC offset such as +02:00, -07 or 5.5";
  if (text == "Z") {
    error.clear();
    return 0.0;
  }
  double hours = 0;
  const bool signed_ = !text.empty() && (text[0] == '+' || text[0] == '-');
  const std::string body = signed_ ? text.substr(1) : text;
  const double sign = signed_ && text[0] == '-' ? -1 : 1;
  // Signed HH:MM and HHMM are taken before the decimal form, since "+0530" means 5.5 hours and not
  // the number 530. The sign covers the minutes too: "-07:30" is -7.5.
  if (body.size() == 5 && Digits(body, 0, 2) && body[2] == ':' && Digits(body, 3, 2) && signed_) {
    if (Number(body, 3, 2) > 59) return std::nullopt;
    hours = sign * (Number(body, 0, 2) + Number(body, 3, 2) / 60.0);
  } else if (body.size() == 4 && Digits(body, 0, 4) && signed_) {
    if (Number(body, 2, 2) > 59) return std::nullopt;
    hours = sign * (Number(body, 0, 2) + Number(body, 2, 2) / 60.0);
  } else if (ParseOptionNumber(text, hours) != OptionNumberStatus::kNumber) {
    return std::nullopt;
  }
  // Written as a negated test so that NaN is refused too.
  if (!(std::fabs(hours) <= 14)) {
    error = QuoteValue(text) + " is beyond the offsets in use (-14 to +14 hours)";
    return std::nullopt;
  }
  error.clear();
  return hours;
}

std::string FormatIsoDate(const CivilDate& date) {
  std::string year = std::to_string(date.year);
  while (year.size() < 4) year.insert(year.begin(), '0');
  return year + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day);
}

std::string FormatClockTime(double hours) {
  // Rounding to whole seconds before the split keeps 59.6 seconds from showing as 60. 22363
  // seconds split into 6, 12 and 43.
  long seconds = std::lround(hours * 3600.0);
  if (seconds < 0) seconds = 0;
  if (seconds >= 86400) seconds = 86399;
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

}  // namespace duroridu::sun
