# The browser build's libraries: compiled from Debian source trees into FIELDOPS_WEB_PREFIX by
# scripts/web/build-libs.sh, and given the same target names the machine's packages give the
# native build, so the engine's and the game's target lists stay one.
set(FIELDOPS_WEB_PREFIX "${PROJECT_SOURCE_DIR}/build/web-libs/prefix" CACHE PATH "The browser build's libraries")
set(web_inc ${FIELDOPS_WEB_PREFIX}/include)
set(web_lib ${FIELDOPS_WEB_PREFIX}/lib)
if(NOT EXISTS ${web_inc})
  message(FATAL_ERROR "No browser libraries at ${FIELDOPS_WEB_PREFIX}: run `make web`, which builds them")
endif()

function(fieldops_web_target name)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBS;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  if(ARG_INCLUDES)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ARG_INCLUDES}"
                                             INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${ARG_INCLUDES}")
  endif()
  if(ARG_LIBS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARG_LIBS}")
  endif()
  if(ARG_OPTIONS)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_OPTIONS "${ARG_OPTIONS}")
  endif()
endfunction()

fieldops_web_target(nlohmann_json::nlohmann_json INCLUDES ${web_inc})
fieldops_web_target(SQLite::SQLite3 INCLUDES ${web_inc} LIBS ${web_lib}/libsqlite3.a)
fieldops_web_target(pugixml::pugixml INCLUDES ${web_inc} LIBS ${web_lib}/libpugixml.a)
fieldops_web_target(PkgConfig::BULLET INCLUDES ${web_inc}/bullet
  LIBS "${web_lib}/libBulletDynamics.a;${web_lib}/libBulletCollision.a;${web_lib}/libLinearMath.a")
fieldops_web_target(PkgConfig::STB INCLUDES ${web_inc}/stb LIBS ${web_lib}/libheader_libraries.a)
fieldops_web_target(TinyGLTF::TinyGLTF INCLUDES ${web_inc} LIBS ${web_lib}/libheader_libraries.a)
# The browser has no SDL: its window, input and sound come from engine/*/web backends.
fieldops_web_target(SDL2::SDL2)
if(EXISTS ${web_inc}/recastnavigation/Recast.h)
  fieldops_web_target(fieldops_recast INCLUDES ${web_inc}/recastnavigation
    LIBS "${web_lib}/libDetourCrowd.a;${web_lib}/libDetourTileCache.a;${web_lib}/libDetour.a;${web_lib}/libRecast.a")
else()
  # Everything else still compiles for the browser, so the build keeps checking it; the page's
  # program cannot link without navigation and says so.
  set(FIELDOPS_WEB_NO_NAV ON)
  set(FIELDOPS_TYPE_LIST_SKIP engine/nav)
  message(WARNING "No navigation library at ${FIELDOPS_WEB_PREFIX}: its Debian source package "
                  "(recastnavigation) could not be fetched (see scripts/web/fetch-libs.sh)")
endif()

# Coroutines: this toolchain's C++ library has only the experimental header; a <coroutine> of our
# own maps its names into std. The compiler warns that it will drop the old names; this one won't.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/engine/core/web/include)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)

# Headers found where the native build finds them in /usr/include.
include_directories(SYSTEM ${web_inc})

# Routines resume each other by symmetric transfer, which the compiler makes tail calls.
add_compile_options(-mtail-call)
add_link_options(-mtail-call)

# The engine reports bad data by catching the JSON reader's exceptions; the toolchain's default
# would abort instead. The browser's own exception handling: the toolchain's other kind routes
# every call that may throw through JavaScript, which made a frame several times slower.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# The browser's vector instructions (four floats at once): loops over vectors and matrices in
# fewer instructions, every result bit for bit (no reordering of sums without the fast-math
# options, which the build never uses). Block copies would need shared memory with this linker.
add_compile_options(-msimd128)
add_link_options(-msimd128)
