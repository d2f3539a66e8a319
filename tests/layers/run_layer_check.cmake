# Runs the build's layer check (cmake/check_layers.cmake) on a small tree
# standing for src/ and checks its verdict. A tree with an
# expected_report.txt must fail with each of its lines in the report, and
# with no other broken rule; a tree without one must pass.
#   cmake -DCHECK=<check_layers.cmake> -DTREE=<folder> -DWORK=<scratch folder> -P run_layer_check.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(stamp ${WORK}/layers_checked.stamp)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DSTAMP=${stamp} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(NOT EXISTS ${TREE}/expected_report.txt)
  if(NOT result EQUAL 0 OR NOT EXISTS ${stamp})
    message(FATAL_ERROR "the layer check refused a tree that keeps the rules (${result}):\n${output}")
  endif()
  return()
endif()

if(result EQUAL 0 OR EXISTS ${stamp})
  message(FATAL_ERROR "the layer check passed a tree that breaks the rules:\n${output}")
endif()
file(STRINGS ${TREE}/expected_report.txt expected)
# The broken rules the check reported, one a line.
string(REGEX MATCHALL "src/[^\n]+" reported "${output}")
list(TRANSFORM reported STRIP)
list(SORT reported)
list(SORT expected)
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  string(REPLACE ";" "\n  " reported_lines "${reported}")
  message(FATAL_ERROR "expected the check to report\n  ${expected_lines}\nbut it reported\n  ${reported_lines}\n"
                      "Its output:\n${output}")
endif()
