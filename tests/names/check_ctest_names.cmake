# Fails when a test that ctest lists in the build folder BUILD_DIR carries a
# parameter's printed value in its name (a "# GetParam() = ..." of
# GoogleTest's listing, where a structure prints as its raw bytes): a name is
# the case's own name alone.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build folder> -P check_ctest_names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${result}): ${error}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(printed "")
foreach(line IN LISTS lines)
  if(line MATCHES "Test +#[0-9]+: (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "#|GetParam|byte object")
      string(APPEND printed "  ${name}\n")
    endif()
  endif()
endforeach()
if(NOT printed STREQUAL "")
  message(FATAL_ERROR "tests whose ctest names carry a parameter's printed value:\n${printed}")
endif()
