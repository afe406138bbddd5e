// How a front end names its options in messages: "--min-angle" on the
// command line, "min_angle" as a Python keyword, "Minimum angle" as the label
// of a window's field.
#pragma once

namespace duroridu {

enum class OptionSpelling { CommandLine, Keyword, Label };

}  // namespace duroridu
