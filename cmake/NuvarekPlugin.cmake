# The engine, the processor and the two deliverables (VST3 bundle and CLAP file).

set(NUVAREK_PLUGIN_DIR "${CMAKE_SOURCE_DIR}/plugin")

# The engine: no DPF types, built once and linked into the plug-in and the tests.
add_library(nuvarek-dsp STATIC
  plugin/dsp/VocalChain.cpp
  plugin/dsp/ToneFilters.cpp)
target_include_directories(nuvarek-dsp PUBLIC "${NUVAREK_PLUGIN_DIR}")
set_target_properties(nuvarek-dsp PROPERTIES
  POSITION_INDEPENDENT_CODE TRUE
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN TRUE)

set(NUVAREK_DSP_FILES plugin/NuvarekPlugin.cpp)
set(NUVAREK_UI_FILES)
if(NUVAREK_WITH_UI)
  include(cmake/NuvarekUI.cmake)
endif()

dpf_add_plugin(Nuvarek-Ostrala
  TARGETS vst3 clap
  UI_TYPE opengl
  FILES_DSP ${NUVAREK_DSP_FILES}
  FILES_UI ${NUVAREK_UI_FILES})

target_include_directories(Nuvarek-Ostrala PUBLIC "${NUVAREK_PLUGIN_DIR}")
if(NUVAREK_WITH_UI)
  target_compile_definitions(Nuvarek-Ostrala PUBLIC NUVAREK_WITH_UI=1)
else()
  target_compile_definitions(Nuvarek-Ostrala PUBLIC NUVAREK_WITH_UI=0)
endif()
target_link_libraries(Nuvarek-Ostrala-dsp PUBLIC nuvarek-dsp)

if(MINGW)
  # Self-contained DLLs: no libstdc++, libgcc or winpthread DLL beside them.
  foreach(_kind vst3 clap)
    target_link_options(Nuvarek-Ostrala-${_kind} PRIVATE -static -static-libgcc -static-libstdc++)
  endforeach()
endif()
