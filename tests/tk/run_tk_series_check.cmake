# Runs the build's check of the Tk found (cmake/TkSeries.cmake) on the Tk of a
# small tree and checks its verdict. The tree holds tk.h, the private
# headers' tk-private/generic/tk.h and soname.txt (the library's shared object
# name); with an expected_error.txt, the check must fail with a message that
# holds that file's text, else it must pass.
#   cmake -DCHECK=<TkSeries.cmake> -DTREE=<folder> -DWORK=<scratch folder> -P run_tk_series_check.cmake

file(MAKE_DIRECTORY ${WORK})
file(STRINGS ${TREE}/soname.txt soname)
file(WRITE ${WORK}/check.cmake
  "include(${CHECK})\nfolioware_check_tk_series(${TREE}/tk.h ${TREE}/tk-private/generic/tk.h ${soname})\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/check.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")

if(NOT EXISTS ${TREE}/expected_error.txt)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the Tk check refused the Tk it is for (${result}):\n${output}")
  endif()
  return()
endif()
file(READ ${TREE}/expected_error.txt expected)
string(STRIP "${expected}" expected)
if(result EQUAL 0)
  message(FATAL_ERROR "the Tk check passed a Tk it must refuse:\n${output}")
endif()
string(FIND "${flat}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the Tk check failed, but without \"${expected}\":\n${output}")
endif()
