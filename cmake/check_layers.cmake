# Checks the #include lines of every file below src/ against the layers of
# cmake/Layers.cmake, and touches STAMP when they all keep the rules:
#   - a file includes no file of a higher layer;
#   - no header includes a Tcl or Tk header, and no source outside tk/ does.
# Run as part of the build:  cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P check_layers.cmake

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

set(TCL_HEADER_PATTERN "^(tcl|tk|ttk)[A-Za-z]*\\.h$")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.hpp ${SOURCE_DIR}/*.cpp)
list(SORT files)

function(rank_of layer out)
  list(FIND FOLIOWARE_LAYERS ${layer} rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# For each file: its includes of our files (as paths below src/) and the Tcl
# or Tk header it includes, if any.
foreach(file ${files})
  string(MAKE_C_IDENTIFIER "${file}" key)
  set(local_${key})
  set(direct_${key} "")
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1;\\2" parts "${line}")
    list(GET parts 0 quote)
    list(GET parts 1 name)
    get_filename_component(base ${name} NAME)
    if(base MATCHES "${TCL_HEADER_PATTERN}")
      set(direct_${key} "<${name}>")
    endif()
    if(quote STREQUAL "\"")
      if(EXISTS ${SOURCE_DIR}/${name})
        list(APPEND local_${key} ${name})
      elseif(NOT dir STREQUAL "" AND EXISTS ${SOURCE_DIR}/${dir}/${name})
        set(joined "${dir}/${name}")
        cmake_path(NORMAL_PATH joined OUTPUT_VARIABLE resolved)
        list(APPEND local_${key} ${resolved})
      endif()
    endif()
  endforeach()
endforeach()

set(errors "")
foreach(file ${files})
  string(MAKE_C_IDENTIFIER "${file}" key)
  folioware_layer_of(${file} layer)
  rank_of(${layer} rank)
  if(NOT direct_${key} STREQUAL "")
    if(file MATCHES "\\.(h|hpp)$")
      string(APPEND errors "  src/${file} (layer ${layer}) is a header that includes ${direct_${key}}\n")
    elseif(NOT layer STREQUAL "tk")
      string(APPEND errors "  src/${file} (layer ${layer}) includes ${direct_${key}} outside tk/\n")
    endif()
  endif()
  foreach(included IN LISTS local_${key})
    folioware_layer_of(${included} included_layer)
    rank_of(${included_layer} included_rank)
    if(included_rank GREATER rank)
      string(APPEND errors "  src/${file} (layer ${layer}) includes ${included} of the higher layer ${included_layer}\n")
    endif()
  endforeach()
endforeach()

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "Layer rules broken (the layers are described in cmake/Layers.cmake):\n${errors}")
endif()
file(TOUCH ${STAMP})
