# The layers of src/. A file's layer follows from its path below src/, so a new
# file needs no edit here. Lower layers come first; a file may include files of
# its own layer and of the layers below it, never of a layer above.
#
#   runtime   runtime/
#         The exception barrier, processes and threads, the program's log and
#         memory for large arrays.
#   text      text/
#         Text and file rules: UTF-8, file reading and writing, digests,
#         file stamps and reading ahead.
#   platform  platform/
#         Our layers over the operating system: launching, processes, the
#         command port's socket, one instance, the tray's bus side (which
#         takes its pictures as plain ARGB pixmaps).
#   image     image/
#         Pictures: decoding, limits, resampling, rounded corners.
#   core  config/ jobs/ <any folder>/core/ txe.* assets_util.*
#         The domain, which needs no window: config.ini rules, reader and
#         writers, the book registry (books/core/), the job shape the search
#         and copy share, each subsystem's window-free core, the textures and
#         themes tables, the asset store. It returns outcomes; the layers above
#         show the boxes.
#         Inside the domain, config/ stands first: it includes no other file
#         of the domain (the reader hands what it reads to the targets its
#         caller gives it), so the registry and the other cores fill
#         themselves from config/ and never the other way round.
#   tk    tk/
#         The toolkit host and the themed widget layer, over Tcl/Tk.
#   features  everything else: the windows and the toolkit-side functions of
#         each subsystem folder (books/, diagnostics/, main_window/,
#         background/, schedule_editor/, search/, caching/, settings/), the
#         job windows' shared parts (job_window/) and qmxextra.*. They know
#         nothing of the application object: each window or function takes
#         what it needs as parameters (a context struct for a window).
#   app   app/ and main.cpp: the application object `Folioware` with every one
#         of its methods, the command line and the start-up sequence; it fills
#         the features' contexts from its members.
#
# Tcl's and Tk's headers stay inside tk/: no header includes them, and no
# source outside tk/ does, so every other file speaks to the toolkit through
# tk/'s own types. X11's headers (X11/..., and xcb/... of its C binding) stand
# where Tcl's do, in the sources of tk/ alone: only the toolkit host speaks to
# the display server (the dark title bar, the window's own messages to the
# window manager), Tk's own headers bring X11's with them, and the tray's bus
# side in platform/ needs none. The layers from runtime to core (the domain)
# are built and tested without Tcl, Tk or X11.
#
# cmake/check_layers.cmake checks every #include of src/ against these rules as
# part of the build, in quotes or in angle brackets alike.

set(FOLIOWARE_LAYERS runtime text platform image core tk features app)
# The layers below the domain, built as one library (folioware_base).
set(FOLIOWARE_BASE_LAYERS runtime text platform image)

# The folder of the domain that stands first inside it: it includes files of
# its own folder and of the layers below the domain only.
set(FOLIOWARE_CORE_FIRST config)

# Sets `out` to the layer of `path`, a path relative to src/.
function(folioware_layer_of path out)
  if(path MATCHES "^(runtime|text|platform|image|tk)/")
    set(layer ${CMAKE_MATCH_1})
  elseif(path MATCHES "^(config|jobs)/" OR path MATCHES "^[^/]+/core/" OR path MATCHES "^(txe|assets_util)\\.[a-z]+$")
    set(layer core)
  elseif(path MATCHES "^app/" OR path STREQUAL "main.cpp")
    set(layer app)
  else()
    set(layer features)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()
