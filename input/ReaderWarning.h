// A warning or note about the data of a file, with the line it concerns.
#pragma once

#include <string>

namespace duroridu {

struct ReaderWarning {
  int Line = 0;
  std::string Text;
};

}  // namespace duroridu
