// Dates, clock times and UTC offsets as a user types them (ISO 8601).
#pragma once

#include <optional>
#include <string>

#include "sun/SolarPosition.h"

namespace duroridu::sun {

// Each parser gives the value, or nothing with `error` saying what is
// wrong (without the option's name, which the caller adds).

// "2003-10-17" (ISO 8601 extended calendar date, years 1..9999).
std::optional<CivilDate> ParseIsoDate(const std::string& text, std::string& error);
// "12:30", "12:30:30" or "12:30:30.25" (hours 0..24, 24:00 only exactly).
std::optional<double> ParseClockTime(const std::string& text, std::string& error);
// "+02:00", "-07:00", "+0530", "-07", "Z", or decimal hours "-7", "5.5";
// within -14..+14 hours.
std::optional<double> ParseUtcOffset(const std::string& text, std::string& error);

// "2003-10-17".
std::string FormatIsoDate(const CivilDate& date);
// Local hours as "06:12:43" (rounded to the second; 24:00:00 never, a
// time that rounds to it is 23:59:59).
std::string FormatClockTime(double hours);

}  // namespace duroridu::sun
