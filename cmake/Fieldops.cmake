# fieldops_library(NAME DIR <dir> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A library made of every .cpp under <dir>, so new files need no CMake edit.
function(fieldops_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  # Platform backends: web/ folders are the browser's, the SDL window and devices the others'.
  set(kept)
  foreach(source ${sources})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
    if(EMSCRIPTEN AND rel MATCHES "(^|/)(Sdl[A-Za-z]*|Window)\\.cpp$")
      continue()
    elseif(NOT EMSCRIPTEN AND rel MATCHES "(^|/)web/")
      continue()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set(sources ${kept})
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE fieldops_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# fieldops_test(NAME DIR <dir> DEPS <targets...>): one GoogleTest program per test folder.
function(fieldops_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main fieldops_warnings)
  # Test code is thin and its macros are costly to optimise: unoptimised it builds several times
  # faster, and the libraries it calls keep their optimisation.
  target_compile_options(${name} PRIVATE -O0)
  target_compile_definitions(${name} PRIVATE FIELDOPS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             FIELDOPS_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# fieldops_bench(NAME SOURCE <file> DEPS <targets...>)
function(fieldops_bench name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark fieldops_warnings)
endfunction()
