# Checks the #include lines of every file below src/ against the layers of
# cmake/Layers.cmake, and touches STAMP when they all keep the rules. Every
# file is read, whatever its name: the compiler reads a file that a source
# includes (a .inl, a .tcc, a file without an extension) as much as a .h.
# A .cpp is a source; every other file is taken for a header, since it is
# only ever read through an include.
#   - a file includes no file of a higher layer, whatever the include's form:
#     "x/y.h" is looked for beside the including file and then below src/,
#     <x/y.h> below src/ only, as the compiler finds them (src/ is the
#     include folder of every layer);
#   - no header includes a Tcl, Tk or X11 header, and no source outside tk/
#     does;
#   - a file of config/ includes no file of the domain outside config/.
# Run as part of the build:  cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P check_layers.cmake

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

# Tcl's and Tk's headers, by their file name (tcl.h, tk.h, tkInt.h, ttkTheme.h).
set(TCL_HEADER_PATTERN "^(tcl|tk|ttk)[A-Za-z]*\\.h$")
# X11's headers and those of its C binding, by their folder (X11/Xlib.h,
# xcb/xcb.h).
set(X11_HEADER_PATTERN "^(X11|xcb)/")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
list(SORT files)

function(rank_of layer out)
  list(FIND FOLIOWARE_LAYERS ${layer} rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# For each file: its includes of our files (as paths below src/) and the
# Tcl, Tk or X11 headers it includes.
foreach(file ${files})
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(local_${key})
  set(toolkit_${key})
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 quote)
    list(GET parts 1 name)
    set(resolved "")
    if(quote STREQUAL "\"" AND NOT dir STREQUAL "" AND EXISTS ${SOURCE_DIR}/${dir}/${name}
       AND NOT IS_DIRECTORY ${SOURCE_DIR}/${dir}/${name})
      set(resolved "${dir}/${name}")
    elseif(EXISTS ${SOURCE_DIR}/${name} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${name})
      set(resolved "${name}")
    endif()
    if(NOT resolved STREQUAL "")
      cmake_path(NORMAL_PATH resolved)
      list(APPEND local_${key} ${resolved})
      continue()
    endif()
    get_filename_component(base ${name} NAME)
    if(base MATCHES "${TCL_HEADER_PATTERN}" OR name MATCHES "${X11_HEADER_PATTERN}")
      list(APPEND toolkit_${key} "<${name}>")
    endif()
  endforeach()
endforeach()

set(errors "")
foreach(file ${files})
  string(MAKE_C_IDENTIFIER "${file}" key)
  folioware_layer_of(${file} layer)
  rank_of(${layer} rank)
  foreach(header IN LISTS toolkit_${key})
    if(NOT file MATCHES "\\.cpp$")
      string(APPEND errors "  src/${file} (layer ${layer}) is a header that includes ${header}\n")
    elseif(NOT layer STREQUAL "tk")
      string(APPEND errors "  src/${file} (layer ${layer}) includes ${header} outside tk/\n")
    endif()
  endforeach()
  foreach(included IN LISTS local_${key})
    folioware_layer_of(${included} included_layer)
    rank_of(${included_layer} included_rank)
    if(included_rank GREATER rank)
      string(APPEND errors "  src/${file} (layer ${layer}) includes ${included} of the higher layer ${included_layer}\n")
    elseif(file MATCHES "^${FOLIOWARE_CORE_FIRST}/" AND included_layer STREQUAL "core"
           AND NOT included MATCHES "^${FOLIOWARE_CORE_FIRST}/")
      string(APPEND errors "  src/${file} (layer core) includes ${included}, but ${FOLIOWARE_CORE_FIRST}/ includes no other file of its layer\n")
    endif()
  endforeach()
endforeach()

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "Layer rules broken (the layers are described in cmake/Layers.cmake):\n${errors}")
endif()
file(TOUCH ${STAMP})
