# Every result of the program is defined in terms of 80-bit extended
# arithmetic (a 64-bit significand). Refuse to build where long double is
# anything else, rather than produce numbers that differ in the last bits.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <cfloat>
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64, \"\");
static_assert(LDBL_MAX_EXP == 16384, \"\");
int main() { return 0; }
" DURORIDU_HAVE_X87_LONG_DOUBLE)
if(NOT DURORIDU_HAVE_X87_LONG_DOUBLE)
  message(FATAL_ERROR
    "Duroridu needs a C++ 'long double' with a 64-bit significand and a 15-bit "
    "exponent (the x87 80-bit extended format, as on x86-64 Linux with GCC or "
    "Clang). This compiler/target has a different long double, so the results "
    "would not match the defined arithmetic.")
endif()
