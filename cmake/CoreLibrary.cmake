# duroridu_core_library(name sources...): one layer of the numeric core as its
# own static library. Every layer shares the same rules:
# - the project root is the include root ("util/...", "model/...");
# - position-independent, so that the Python module can link it in;
# - each product rounded where the source says, never contracted into a fused
#   multiply-add. Public, because the core's headers hold inline arithmetic
#   that their users compile.
# A layer links only the layers below it: util <- model <- input <- analysis
# <- pipeline.
function(duroridu_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE duroridu_strict_warnings)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name} PUBLIC -ffp-contract=off)
endfunction()
