// The program's name and version as every output that records how it was
// made writes it: "duroridu VERSION".
#pragma once

#include <string>

namespace duroridu {

std::string ProgramVersion();

}  // namespace duroridu
