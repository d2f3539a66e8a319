# Writes a Ninja file that compiles every file of the tree on its own, for
# its syntax only, with the flags the build gives it:
#   - every source of compile_commands.json (the program, its tests, tools and
#     benchmarks), each alone as a plain build compiles it: in a unity build a
#     source also sees what the sources batched before it included, so one
#     that misses an include of its own still compiles there;
#   - every header (src/, tests/ but its fixtures, tools/, bench/) alone and
#     included twice: it includes what it uses and holds its own include
#     guard. A header that its source of the same name includes first is
#     checked by that source's own check, with the header read once more
#     before the source (-include); any other header is included twice by a
#     file of its own, compiled with the flags of its source of the same
#     name, else of the first source that includes it, else of the first
#     source of its folder.
# The commands of compile_commands.json name every path in full, so the
# checks run in the Ninja file's folder.
# BUILD_DIR is a configured build folder that is not a unity build (whose
# compile_commands.json names the sources themselves, not their batches);
# NINJA_FILE is written, with its checks in BUILD_DIR/compile_alone/. Each check
# leaves a stamp named after its file, so Ninja names the file that fails
# ("FAILED: compile_alone/src/x/y.cpp.ok") and checks again only what changed.
#   cmake -DSOURCE_DIR=<tree> -DBUILD_DIR=<build> -DNINJA_FILE=<file> -P compile_alone.cmake

cmake_minimum_required(VERSION 3.25)

set(commands_file ${BUILD_DIR}/compile_commands.json)
if(NOT EXISTS ${commands_file})
  message(FATAL_ERROR "${commands_file} was not found: configure ${BUILD_DIR} first")
endif()
file(READ ${commands_file} json)
if(json MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx")
  message(FATAL_ERROR "${BUILD_DIR} is a unity build: its sources are compiled in batches, not alone")
endif()

# Ninja's escapes: $ everywhere, and blanks and colons in paths.
function(ninja_escape text out)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(ninja_path path out)
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE " " "$ " path "${path}")
  string(REPLACE ":" "$:" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The command of every source below SOURCE_DIR, by its path relative to it.
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(sources)
foreach(index RANGE ${last})
  string(JSON file GET "${json}" ${index} file)
  string(JSON command GET "${json}" ${index} command)
  # The tree's own files, not those the build writes (the build folder may
  # lie inside the tree).
  cmake_path(IS_PREFIX SOURCE_DIR "${file}" NORMALIZE inside)
  cmake_path(IS_PREFIX BUILD_DIR "${file}" NORMALIZE written)
  if(NOT inside OR written)
    continue()
  endif()
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  string(MD5 key "${relative}")
  if(DEFINED command_${key})
    # A source compiled by two targets is checked with the first's flags.
    continue()
  endif()
  # "... -o <object> -c <source>": compile for the syntax only, with no object.
  string(FIND "${command}" " -c ${file}" at REVERSE)
  string(LENGTH "${command}" command_length)
  string(LENGTH " -c ${file}" tail_length)
  math(EXPR tail_at "${command_length} - ${tail_length}")
  if(NOT at EQUAL tail_at OR NOT command MATCHES " -o [^ ]+ -c ")
    message(FATAL_ERROR "the command of ${relative} does not end in \"-o <object> -c <source>\":\n${command}")
  endif()
  string(SUBSTRING "${command}" 0 ${at} command)
  string(REGEX REPLACE " -o [^ ]+$" "" command "${command}")
  set(command_${key} "${command}")
  list(APPEND sources ${relative})
endforeach()
list(SORT sources)

# The headers and what includes them.
set(headers)
foreach(top src tests tools bench)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.hpp)
  list(FILTER found EXCLUDE REGEX "^tests/fixtures/")
  list(APPEND headers ${found})
endforeach()
list(SORT headers)

# What each source includes, as the paths below SOURCE_DIR that the include
# may name: beside the source, or below one of the top folders (src/, tests/,
# the include folders of the build).
foreach(source ${sources})
  string(MD5 key "${source}")
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  list(TRANSFORM lines REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1")
  get_filename_component(source_folder ${source} DIRECTORY)
  set(includes_${key})
  set(first_${key})
  foreach(name IN LISTS lines)
    set(path "${source_folder}/${name}")
    cmake_path(NORMAL_PATH path)
    set(named "${path}")
    foreach(top src tests tools bench)
      list(APPEND named "${top}/${name}")
    endforeach()
    if(NOT includes_${key})
      set(first_${key} ${named})
    endif()
    list(APPEND includes_${key} ${named})
  endforeach()
endforeach()

set(stub_dir ${BUILD_DIR}/compile_alone/headers)
set(checks)
foreach(header ${headers})
  string(MD5 header_key "${header}")
  get_filename_component(folder ${header} DIRECTORY)
  get_filename_component(stem ${header} NAME_WLE)
  set(chosen "")
  string(MD5 key "${folder}/${stem}.cpp")
  if(DEFINED command_${key})
    set(chosen "${folder}/${stem}.cpp")
    if(header IN_LIST first_${key})
      # Its source includes it first: compiling the source alone compiles
      # the header alone, and the header is read once more before it, so
      # that a second include of it is checked too.
      set(extra_${key} " -include ${SOURCE_DIR}/${header}")
      continue()
    endif()
  endif()
  if(chosen STREQUAL "")
    foreach(source ${sources})
      string(MD5 key "${source}")
      if(header IN_LIST includes_${key})
        set(chosen ${source})
        break()
      endif()
    endforeach()
  endif()
  if(chosen STREQUAL "")
    foreach(source ${sources})
      get_filename_component(source_folder ${source} DIRECTORY)
      if(source_folder STREQUAL folder)
        set(chosen ${source})
        break()
      endif()
    endforeach()
  endif()
  if(chosen STREQUAL "")
    message(FATAL_ERROR "${header}: no source of its folder or that includes it is compiled, so its flags are unknown")
  endif()
  # The stub is written only when it changes, so that Ninja checks the header
  # again only when the header (or what it includes) changed.
  set(stub ${stub_dir}/${header}.cpp)
  set(text "// Checks that ${header} compiles on its own, and when included twice.\n#include \"${SOURCE_DIR}/${header}\"\n#include \"${SOURCE_DIR}/${header}\"\n")
  set(old "")
  if(EXISTS ${stub})
    file(READ ${stub} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${stub} "${text}")
  endif()
  string(MD5 key "${chosen}")
  set(command_${header_key} "${command_${key}}")
  set(input_${header_key} ${stub})
  list(APPEND checks ${header})
endforeach()

set(ninja "# Written by cmake/compile_alone.cmake: every file of the tree compiled on its own.\n")
string(APPEND ninja "ninja_required_version = 1.10\nbuilddir = compile_alone\n\n")
string(APPEND ninja "rule alone\n  command = $flags -fsyntax-only -MD -MT $out -MF $out.d -c $in && touch $out\n")
string(APPEND ninja "  depfile = $out.d\n  deps = gcc\n  description = compiling alone: $file\n\n")
foreach(file ${sources} ${checks})
  string(MD5 key "${file}")
  if(DEFINED input_${key})
    set(input ${input_${key}})
  else()
    set(input ${SOURCE_DIR}/${file})
  endif()
  ninja_path("compile_alone/${file}.ok" out)
  ninja_path("${input}" in)
  ninja_escape("${command_${key}}${extra_${key}}" flags)
  ninja_escape("${file}" name)
  string(APPEND ninja "build ${out}: alone ${in}\n  flags = ${flags}\n  file = ${name}\n")
endforeach()
file(WRITE ${NINJA_FILE}.new "${ninja}")
file(COPY_FILE ${NINJA_FILE}.new ${NINJA_FILE} ONLY_IF_DIFFERENT)
file(REMOVE ${NINJA_FILE}.new)
list(LENGTH sources source_count)
list(LENGTH checks header_count)
message(STATUS "compile_alone: ${source_count} sources, and ${header_count} headers in files of their own")
