# The page's program: fieldops.js, fieldops.wasm and fieldops.data (the game's data/ packed, read
# at /data) in FIELDOPS_WEB_OUT, beside the page files of web/.
set(FIELDOPS_WEB_OUT "${PROJECT_SOURCE_DIR}/build/web" CACHE PATH "Where the page is assembled")
# Without navigation the page only links on request, for checking the rest of it: a scene that
# builds a navigation mesh then stops the page with a missing-function error.
option(FIELDOPS_WEB_LINK_WITHOUT_NAV "Link the page although navigation is missing" OFF)
if(FIELDOPS_WEB_NO_NAV AND NOT FIELDOPS_WEB_LINK_WITHOUT_NAV)
  add_custom_target(fieldops ALL COMMAND ${CMAKE_COMMAND} -E echo
    "fieldops: the page cannot be linked: no navigation library for the browser (recastnavigation source)"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
  return()
endif()
add_executable(fieldops ${PROJECT_SOURCE_DIR}/app/web/WebMain.cpp)
target_link_libraries(fieldops PRIVATE fieldops_app engine_input fieldops_warnings)
set_target_properties(fieldops PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FIELDOPS_WEB_OUT} SUFFIX ".js")
file(GLOB_RECURSE data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
set_property(TARGET fieldops APPEND PROPERTY LINK_DEPENDS ${data_files})
target_link_options(fieldops PRIVATE
  -sUSE_GLFW=3 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sTOTAL_STACK=1MB
  -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1 -lidbfs.js
  "-sEXPORTED_FUNCTIONS=_main,_fieldops_start,_fieldops_dump,_fieldops_frame_ms,_fieldops_save_now,_fieldops_element_point,_fieldops_recording,_fieldops_gyro,_fieldops_acceleration,_fieldops_audio,_fieldops_audio_pull,_fieldops_frame_cost"
  "-sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,UTF8ToString"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/data@/data"
  # The text font, where the desktop finds it (Debian's fonts-dejavu-core).
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
# Function names kept in the program for the browser's profiler (a larger download, the same code).
option(FIELDOPS_WEB_PROFILING "Keep function names in the page's program" OFF)
if(FIELDOPS_WEB_PROFILING)
  target_link_options(fieldops PRIVATE --profiling-funcs)
endif()
if(FIELDOPS_WEB_NO_NAV)
  target_link_options(fieldops PRIVATE -sERROR_ON_UNDEFINED_SYMBOLS=0)
endif()
# Page files next to the program.
file(GLOB page_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*.html ${PROJECT_SOURCE_DIR}/web/*.js
     ${PROJECT_SOURCE_DIR}/web/*.css)
add_custom_target(fieldops_page ALL COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page_files} ${FIELDOPS_WEB_OUT}
                  DEPENDS ${page_files} VERBATIM)
