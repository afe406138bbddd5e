# Warning sets. Nothing here may change floating-point semantics: no
# -ffast-math, no -Ofast, and contraction into fused multiply-add is off so
# that every product is rounded where the source says.
add_library(duroridu_warnings INTERFACE)
target_compile_options(duroridu_warnings INTERFACE
  -Wall -Wextra -Wpedantic -ffp-contract=off
  $<$<BOOL:${DURORIDU_WERROR}>:-Werror>)

# The Qt-free code also gets conversion warnings.
add_library(duroridu_strict_warnings INTERFACE)
target_link_libraries(duroridu_strict_warnings INTERFACE duroridu_warnings)
target_compile_options(duroridu_strict_warnings INTERFACE -Wconversion -Wshadow)
