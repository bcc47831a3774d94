# The editor's sources, and on Linux the system libraries DGL links.
#
# DPF's own probe links libdbus whenever pkg-config finds its development files (only for a file
# browser the editor never opens), so the Linux binaries would change with the packages a machine
# happens to have. The targets are defined here instead, before dpf_add_plugin, with exactly the X11
# pieces pugl uses (XSync lives in libXext) and nothing optional: a missing one fails the
# configuration. DPF's function leaves targets of these names alone. On Windows DPF's choice is
# fixed already (gdi32, comdlg32).

set(NUVAREK_UI_FILES
  plugin/ui/NuvarekUI.cpp
  plugin/ui/NuvarekUIPanel.cpp
  plugin/ui/NuvarekUIElements.cpp
  plugin/ui/NuvarekUIInput.cpp)

if(UNIX AND NOT APPLE AND NOT TARGET dgl-system-libs)
  find_package(X11 REQUIRED)
  foreach(_part Xcursor Xext Xrandr XSync)
    if(NOT X11_${_part}_FOUND)
      message(FATAL_ERROR "The editor needs X11's ${_part} (scripts/deps/build-ui.list)")
    endif()
  endforeach()

  add_library(dgl-system-libs-definitions INTERFACE)
  target_compile_definitions(dgl-system-libs-definitions INTERFACE
    HAVE_X11 HAVE_XCURSOR HAVE_XEXT HAVE_XRANDR HAVE_XSYNC)

  add_library(dgl-system-libs INTERFACE)
  target_include_directories(dgl-system-libs INTERFACE "${X11_INCLUDE_DIR}")
  target_link_libraries(dgl-system-libs INTERFACE
    "${X11_X11_LIB}" "${X11_Xcursor_LIB}" "${X11_Xext_LIB}" "${X11_Xrandr_LIB}"
    dgl-system-libs-definitions)
endif()
