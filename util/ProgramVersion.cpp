#include "util/ProgramVersion.h"

namespace duroridu {

std::string ProgramVersion() {
  return std::string("duroridu ") + DURORIDU_VERSION;
}

}  // namespace duroridu
