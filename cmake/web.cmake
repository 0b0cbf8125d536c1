# The browser build: both programs as static pages, from the same sources, on the web host.
#
# Configured from web/ with emscripten's toolchain (scripts/web.sh does all of it):
#   emcmake cmake -S web -B build-web -DTAMSEL_TAMRC=<native build>/tools/rc/tamrc
# The top-level project includes this file too, and then only says so when it finds itself
# run with emscripten's toolchain (its other targets need the desktop's libraries). The page has one
# thread and blocks through asynchronous unwinding (ASYNCIFY); it carries no font engine,
# only a table of the system font's glyphs made at build time by the native FreeType, no
# channel to other processes and no file system (standard output and error go to the page's
# print functions; without files the runtime starts some 30 ms sooner). Two tools of the
# native build run at build time:
#   TAMSEL_TAMRC       the resource compiler (a native build's tools/rc/tamrc)
#   TAMSEL_HOST_CXX    a native C++ compiler, for tools/glyphtable (FreeType found by pkg-config)
#   TAMSEL_WEB_FONT    the font file the glyphs come from (the desktop's sans-serif face)
# The pages, with everything they load, go to ${CMAKE_BINARY_DIR}/site: any static web server
# can serve that folder, and the pages also work opened from the disk (file://), because the
# code is inside each page's script.

if(NOT DEFINED TAMSEL_ROOT)
  if(EMSCRIPTEN)
    message(FATAL_ERROR "The browser build is configured from web/: "
            "emcmake cmake -S web -B build-web -DTAMSEL_TAMRC=<native build>/tools/rc/tamrc (or scripts/web.sh)")
  endif()
  return()
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_options(-Wall -Wextra)
# Pages are downloaded and compiled on every visit: small code starts sooner. The browser
# compiles each function the first time it is called, on the page's thread, at a cost of its
# own beside the function's size: optimised across the whole program (-flto), the start-up calls
# fewer, smaller functions (459 rather than 498 before the first frame, 117 KB rather than
# 142 KB), and the first frame comes some 40 ms sooner. The compiler's -Os here inlines nothing
# (not even a vector's size() or the store of one pixel); -finline-functions gives it back its
# size-minded inlining: the same 117 KB of code in 188 functions rather than 459, no call per
# pixel, and TAMSEL11's start-up some 10 ms shorter, for 5 % more code.
set(CMAKE_C_FLAGS_RELEASE "-Os -finline-functions -flto -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -finline-functions -flto -DNDEBUG")

set(TAMSEL_TAMRC "" CACHE FILEPATH "A native build's resource compiler (tamrc)")
if(NOT TAMSEL_TAMRC OR NOT EXISTS "${TAMSEL_TAMRC}")
  message(FATAL_ERROR "The browser build needs a native tamrc: -DTAMSEL_TAMRC=<native build>/tools/rc/tamrc")
endif()
find_program(TAMSEL_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(TAMSEL_PKG_CONFIG NAMES pkg-config NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TAMSEL_WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf CACHE FILEPATH "Font file of the pages' text")
# 12 pixels at scale 1; the sizes the common device pixel ratios (1.25, 1.5, 2, 3) ask for; a
# ratio in between draws its text at the nearest smaller size.
set(TAMSEL_WEB_FONT_SIZES 12 15 18 24 36 CACHE STRING "Pixel sizes of the pages' glyph table")
set(TAMSEL_SITE ${CMAKE_BINARY_DIR}/site)

add_executable(tamrc IMPORTED)
set_target_properties(tamrc PROPERTIES IMPORTED_LOCATION ${TAMSEL_TAMRC})
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)

# The glyph tables, one script per size, made by the native FreeType.
execute_process(COMMAND ${TAMSEL_PKG_CONFIG} --cflags --libs freetype2
                OUTPUT_VARIABLE freetype_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(freetype_flags UNIX_COMMAND "${freetype_flags}")
set(glyph_tool ${CMAKE_BINARY_DIR}/native/glyphtable)
add_custom_command(
  OUTPUT ${glyph_tool}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/native
  COMMAND ${TAMSEL_HOST_CXX} -std=c++20 -O1 -I${TAMSEL_ROOT}/platform
          ${TAMSEL_ROOT}/tools/glyphtable/glyphtable.cpp ${TAMSEL_ROOT}/platform/gfx/cp437.cpp
          ${freetype_flags} -o ${glyph_tool}
  DEPENDS ${TAMSEL_ROOT}/tools/glyphtable/glyphtable.cpp ${TAMSEL_ROOT}/platform/gfx/cp437.cpp
  COMMENT "Building the native glyph table tool"
  VERBATIM)
set(glyph_scripts "")
foreach(size ${TAMSEL_WEB_FONT_SIZES})
  list(APPEND glyph_scripts ${TAMSEL_SITE}/glyphs-${size}.js)
endforeach()
add_custom_command(
  OUTPUT ${glyph_scripts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAMSEL_SITE}
  COMMAND ${glyph_tool} ${TAMSEL_WEB_FONT} ${TAMSEL_SITE} ${TAMSEL_WEB_FONT_SIZES}
  DEPENDS ${glyph_tool} ${TAMSEL_WEB_FONT}
  COMMENT "Rendering the glyphs of ${TAMSEL_WEB_FONT}"
  VERBATIM)
add_custom_target(tamsel_glyphs ALL DEPENDS ${glyph_scripts})
string(REPLACE ";" " " GLYPH_SIZES "${TAMSEL_WEB_FONT_SIZES}")

# The libraries from the same lists as the desktop build's: each platform/*/CMakeLists.txt
# says which of its files a page has and which only the desktop (EMSCRIPTEN).
set(platform ${TAMSEL_ROOT}/platform)
add_subdirectory(${platform}/gfx platform/gfx)
add_subdirectory(${platform}/host platform/host)
add_subdirectory(${platform}/doscalls platform/doscalls)
add_subdirectory(${platform}/pmwin platform/pmwin)

# The page's inspector (its panels, Pause and Step, messages by hand): an object of its own, as
# it installs itself and nothing calls it.
add_library(pminspect OBJECT ${platform}/host/web/web_inspector.cpp)
target_include_directories(pminspect PRIVATE ${platform}/pmwin ${platform}/include ${platform})

# Asynchronous unwinding instruments every function that may be on the stack when the page
# waits; a function that makes an indirect call counts as one. web/asyncify-remove.txt names
# those that cannot be (formatted output, the trace's printing, type checks, the display scale's
# lookup): instrumented they only cost size and time. The host's two scripts are concatenated
# into the program's, its sound first (each option whole: CMake merges repeated options).
set(TAMSEL_WEB_LINK_OPTIONS
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_REMOVE=@${TAMSEL_ROOT}/web/asyncify-remove.txt
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sSINGLE_FILE=1 -sFILESYSTEM=0
  -sEXIT_RUNTIME=0 -sEXPORTED_RUNTIME_METHODS=ENV
  "SHELL:--pre-js ${TAMSEL_ROOT}/web/host_sound.js" "SHELL:--pre-js ${TAMSEL_ROOT}/web/host.js")
set(web_pages ${TAMSEL_ROOT}/web/page.css ${TAMSEL_ROOT}/web/index.html)
# A program's page holds its style and its script (web/page.css, web/page.js) itself: every
# file a page fetches delays its first frame.
file(READ ${TAMSEL_ROOT}/web/page.css PAGE_CSS)
file(READ ${TAMSEL_ROOT}/web/page.js PAGE_JS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAMSEL_ROOT}/web/page.css ${TAMSEL_ROOT}/web/page.js)

# What each page's one line of help says to do first, after the click that allows sound.
set(TAMSEL_WEB_HINT_tamsel11 "Then choose <em>Messages</em>, <em>Send message</em>, then <em>Post message</em>: watch Queue and Calls.")
set(TAMSEL_WEB_HINT_tamsel12 "Then choose any item of the dialog's menus (F10 or a click): each choice beeps.")

# tamsel_add_program(<name> SOURCES files... RESOURCES script.rc): the program's page,
# <name>.html and <name>.js in the site folder. The program's main is compiled under another
# name; the window system's start-up is the page's main.
function(tamsel_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 PROGRAM "" "RESOURCES" "SOURCES")
  add_executable(${name} ${PROGRAM_SOURCES} $<TARGET_OBJECTS:pmstart> $<TARGET_OBJECTS:pminspect>)
  set_source_files_properties(${PROGRAM_SOURCES} TARGET_DIRECTORY ${name} PROPERTIES
    COMPILE_DEFINITIONS main=tamsel_program_main)
  target_link_libraries(${name} PRIVATE pmwin doscalls)
  add_dependencies(${name} tamsel_glyphs)
  target_link_options(${name} PRIVATE ${TAMSEL_WEB_LINK_OPTIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TAMSEL_SITE} SUFFIX .js
    LINK_DEPENDS "${TAMSEL_ROOT}/web/host_sound.js;${TAMSEL_ROOT}/web/host.js;${TAMSEL_ROOT}/web/asyncify-remove.txt")
  if(PROGRAM_RESOURCES)
    tamsel_bind_resources(${name} ${PROGRAM_RESOURCES})
  endif()
  set(PROGRAM ${name})
  set(PAGE_HINT "${TAMSEL_WEB_HINT_${name}}")
  configure_file(${TAMSEL_ROOT}/web/program.html ${TAMSEL_SITE}/${name}.html @ONLY)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${web_pages} ${TAMSEL_SITE}
    VERBATIM)
endfunction()

add_subdirectory(${TAMSEL_ROOT}/tamsel11 tamsel11)
add_subdirectory(${TAMSEL_ROOT}/tamsel12 tamsel12)

# A near-empty page built the same way, the yardstick of the pages' first frame
# (web/tests/figures.js); it goes beside the site, not into it.
add_executable(tamsel_empty_page ${TAMSEL_ROOT}/web/bench/empty.c)
target_link_options(tamsel_empty_page PRIVATE -sSINGLE_FILE=1 -sENVIRONMENT=web)
set_target_properties(tamsel_empty_page PROPERTIES OUTPUT_NAME empty SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
configure_file(${TAMSEL_ROOT}/web/bench/empty.html ${CMAKE_BINARY_DIR}/bench/empty.html COPYONLY)
