# The layers of src/. A file's layer follows from its path below src/, so a new
# file needs no edit here. Lower layers come first; a file may include files of
# its own layer and of the layers below it, never of a layer above.
#
#   base  runtime/ text/ image/ platform/
#         The exception barrier, threads, text and file rules, pictures, and
#         our layers over the operating system. No Tcl or Tk.
#   tk    tk/
#         The toolkit host and the themed widget layer, over Tcl/Tk.
#   core  config/ jobs/ <any folder>/core/ txe.* assets_util.*
#         Logic that needs no window: config.ini rules and writers, the book
#         registry (books/core/), the job shape the search and copy share,
#         each subsystem's window-free core, the textures and themes tables,
#         the asset store. No Tcl or Tk: a core file may include a tk/ header
#         only when that header reaches no Tcl or Tk header (tk/message_box.h),
#         so core is tested without a display.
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
# cmake/check_layers.cmake checks every #include of src/ against these rules as
# part of the build.

set(FOLIOWARE_LAYERS base tk core features app)
# Layers whose files may not reach a Tcl or Tk header, directly or through ours.
set(FOLIOWARE_UI_FREE_LAYERS base core)

# Sets `out` to the layer of `path`, a path relative to src/.
function(folioware_layer_of path out)
  if(path MATCHES "^(runtime|text|image|platform)/")
    set(layer base)
  elseif(path MATCHES "^tk/")
    set(layer tk)
  elseif(path MATCHES "^(config|jobs)/" OR path MATCHES "^[^/]+/core/" OR path MATCHES "^(txe|assets_util)\\.[a-z]+$")
    set(layer core)
  elseif(path MATCHES "^app/" OR path STREQUAL "main.cpp")
    set(layer app)
  else()
    set(layer features)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()
