# Builds the German locale (decimal comma) that the locale tests switch to,
# once per build tree: cmake -DLOCALES=<folder> -P BuildTestLocale.cmake.
# Where localedef or the locale sources are missing the folder stays empty
# and the tests say they did not run. localedef exits with 1 for warnings
# when it has still written the locale.
file(REMOVE_RECURSE ${LOCALES})
file(MAKE_DIRECTORY ${LOCALES})
find_program(LOCALEDEF localedef)
if(LOCALEDEF)
  execute_process(COMMAND ${LOCALEDEF} -i de_DE -f UTF-8 ${LOCALES}/de_DE.UTF-8
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT (result EQUAL 0 OR result EQUAL 1) OR NOT EXISTS ${LOCALES}/de_DE.UTF-8/LC_NUMERIC)
    file(REMOVE_RECURSE ${LOCALES}/de_DE.UTF-8)
  endif()
endif()
file(TOUCH ${LOCALES}.stamp)
