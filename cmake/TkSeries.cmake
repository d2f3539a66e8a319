# The Tk series whose private records src/tk/focus_repair.cpp reads.
#
# The focus repair reads two of Tk's own records (a window's display, and the
# display's record of the window that holds the focus) through Tk's private
# headers, which declare them as the Tk they come with lays them out; nothing
# in Tk promises that layout from one series to the next, and the fault the
# repair mends is Tk 8.6's own. So the build goes on only with Tk 8.6 found
# whole: its public tk.h, the private headers beside it from the same release,
# and a library that answers to the 8.6 series' name (libtk8.6.so), so the
# program loads no other series at run time. Any other Tk fails the configure
# step rather than building without the repair: without it, a window destroyed
# after it gave up a focus it took leaves Tk reading freed memory at the next
# forced focus or key press, which is worse than no build. Moving to another
# series means reading that Tk's tkFocus.c and tkInt.h again and changing
# FOLIOWARE_TK_SERIES (and the check in focus_repair.cpp) with the repair.
set(FOLIOWARE_TK_SERIES 8.6)

# The patch level ("8.6.13") that the tk.h at `header` declares, in `out`.
function(folioware_tk_patch_level header out)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "Tk's header ${header} was not found")
  endif()
  file(STRINGS ${header} lines REGEX "^#[ \t]*define[ \t]+TK_PATCH_LEVEL[ \t]")
  if(NOT lines MATCHES "TK_PATCH_LEVEL[ \t]+\"([0-9]+\\.[0-9]+[.ab][0-9]+)\"")
    message(FATAL_ERROR "${header} declares no TK_PATCH_LEVEL")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Fails the configure step unless the public tk.h at `header`, the private
# headers' own tk.h at `private_header` and the library's shared object name
# `soname` all belong to Tk ${FOLIOWARE_TK_SERIES}, the headers to one release.
function(folioware_check_tk_series header private_header soname)
  folioware_tk_patch_level(${header} found)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" series ${found})
  if(NOT series STREQUAL FOLIOWARE_TK_SERIES)
    message(FATAL_ERROR
      "Tk ${found} was found (${header}), but the focus repair (src/tk/focus_repair.cpp) reads "
      "the private records of Tk ${FOLIOWARE_TK_SERIES}, whose layout no other series promises to keep: "
      "build against Tk ${FOLIOWARE_TK_SERIES}'s development files (tk${FOLIOWARE_TK_SERIES}-dev), "
      "or port the repair (cmake/TkSeries.cmake says how).")
  endif()
  folioware_tk_patch_level(${private_header} private)
  if(NOT private STREQUAL found)
    message(FATAL_ERROR
      "Tk's private headers are of Tk ${private} (${private_header}), its public ones of Tk ${found} "
      "(${header}): the focus repair must read the records of the Tk it is built with.")
  endif()
  string(REPLACE "." "\\." series_pattern ${FOLIOWARE_TK_SERIES})
  if(NOT soname MATCHES "^libtk${series_pattern}\\.so")
    message(FATAL_ERROR
      "The Tk library found answers to the name ${soname}, not to Tk ${FOLIOWARE_TK_SERIES}'s "
      "(libtk${FOLIOWARE_TK_SERIES}.so): the program would load another Tk than the one whose "
      "records the focus repair reads.")
  endif()
endfunction()
