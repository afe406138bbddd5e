# Warning sets; -Werror only where DURORIDU_WERROR asks for it (the ci
# preset). Nothing here may change floating-point semantics: no -ffast-math,
# no -Ofast (the arithmetic rules are stated on the core target).
add_library(duroridu_warnings INTERFACE)
target_compile_options(duroridu_warnings INTERFACE
  -Wall -Wextra -Wpedantic
  $<$<BOOL:${DURORIDU_WERROR}>:-Werror>)

# The Qt-free code also gets conversion warnings.
add_library(duroridu_strict_warnings INTERFACE)
target_link_libraries(duroridu_strict_warnings INTERFACE duroridu_warnings)
target_compile_options(duroridu_strict_warnings INTERFACE -Wconversion -Wshadow)
