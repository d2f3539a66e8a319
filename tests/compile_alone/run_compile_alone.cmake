# Runs the check that every file compiles on its own (cmake/compile_alone.cmake,
# which scripts/test runs) on a small tree and checks its verdict. The tree's
# sources are listed in a compile_commands.json of their own, as a build that
# is not a unity build lists them. A tree with an expected_failures.txt must
# fail on exactly the files it names, one a line; a tree without one must
# pass.
#   cmake -DCHECK=<compile_alone.cmake> -DCXX=<compiler> -DTREE=<folder> -DWORK=<scratch folder> -P run_compile_alone.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
find_program(NINJA NAMES ninja ninja-build REQUIRED)

file(GLOB_RECURSE sources RELATIVE ${TREE} ${TREE}/*.cpp)
list(SORT sources)
set(json "[]")
set(index 0)
foreach(source ${sources})
  set(command "${CXX} -std=c++20 -Wall -Wextra -Werror -I${TREE}/src -o objects/${source}.o -c ${TREE}/${source}")
  string(JSON json SET "${json}" ${index}
         "{\"directory\": \"${WORK}\", \"command\": \"${command}\", \"file\": \"${TREE}/${source}\"}")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${WORK}/compile_commands.json "${json}")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -DBUILD_DIR=${WORK} -DNINJA_FILE=${WORK}/compile_alone.ninja
                        -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the check could not be written (${result}):\n${output}")
endif()
execute_process(COMMAND ${NINJA} -C ${WORK} -f compile_alone.ninja --quiet -k 0
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# The files the check named, one a line.
string(REGEX MATCHALL "FAILED: compile_alone/[^\n]+\\.ok" reported "${output}")
list(TRANSFORM reported REPLACE "^FAILED: compile_alone/(.+)\\.ok$" "\\1")
list(SORT reported)

if(NOT EXISTS ${TREE}/expected_failures.txt)
  if(NOT result EQUAL 0 OR reported)
    message(FATAL_ERROR "the check refused a tree whose files all compile on their own (${result}):\n${output}")
  endif()
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with files that do not compile on their own:\n${output}")
endif()
file(STRINGS ${TREE}/expected_failures.txt expected)
list(SORT expected)
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  string(REPLACE ";" "\n  " reported_lines "${reported}")
  message(FATAL_ERROR "expected the check to name\n  ${expected_lines}\nbut it named\n  ${reported_lines}\n"
                      "Its output:\n${output}")
endif()
