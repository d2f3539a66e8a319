# Fails when BINARY loads a Tcl, Tk or X11 library, directly or through the
# libraries it needs (as ldd lists them).
#   cmake -DBINARY=<executable> -P links_no_toolkit.cmake
execute_process(COMMAND ldd ${BINARY} RESULT_VARIABLE result OUTPUT_VARIABLE libraries ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd ${BINARY} failed (${result}): ${error}")
endif()
string(REGEX MATCHALL "[^\n\t ]*lib(tcl|tk|X11|xcb|Xft|Xss)[^\n\t ]*\\.so[^\n\t ]*" toolkit "${libraries}")
if(toolkit)
  list(REMOVE_DUPLICATES toolkit)
  string(REPLACE ";" "\n  " lines "${toolkit}")
  message(FATAL_ERROR "${BINARY} loads toolkit libraries:\n  ${lines}")
endif()
message(STATUS "${BINARY} loads no Tcl, Tk or X11 library")
