# Fails when a parameterised case of the test binary BINARY has no name of its
# own: ctest lists each case by its name, and a case named by its index (the
# ".../0" that GoogleTest gives a table without a name generator) says
# nothing of the case that failed.
#   cmake -DBINARY=<test binary> -P check_case_names.cmake
execute_process(COMMAND ${BINARY} --gtest_list_tests RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${result}): ${error}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(unnamed "")
set(cases 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite ${CMAKE_MATCH_1})
  elseif(line MATCHES "^  ([^ ]+)  # GetParam\\(\\) = ")
    math(EXPR cases "${cases} + 1")
    set(test ${CMAKE_MATCH_1})
    if(test MATCHES "/[0-9]+$")
      string(APPEND unnamed "  ${suite}.${test}\n")
    endif()
  endif()
endforeach()
if(NOT unnamed STREQUAL "")
  message(FATAL_ERROR "parameterised cases named by their index, not by a name of their own "
                      "(give INSTANTIATE_TEST_SUITE_P a name generator):\n${unnamed}")
endif()
message(STATUS "${cases} parameterised cases of ${BINARY}, each with a name of its own")
