
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/platform/host/headless/headless_host.cpp" "platform/host/CMakeFiles/pmhost.dir/headless/headless_host.cpp.o" "gcc" "platform/host/CMakeFiles/pmhost.dir/headless/headless_host.cpp.o.d"
  "/work/main/platform/host/host.cpp" "platform/host/CMakeFiles/pmhost.dir/host.cpp.o" "gcc" "platform/host/CMakeFiles/pmhost.dir/host.cpp.o.d"
  "/work/main/platform/host/sdl/precise_clock.cpp" "platform/host/CMakeFiles/pmhost.dir/sdl/precise_clock.cpp.o" "gcc" "platform/host/CMakeFiles/pmhost.dir/sdl/precise_clock.cpp.o.d"
  "/work/main/platform/host/sdl/sdl_host.cpp" "platform/host/CMakeFiles/pmhost.dir/sdl/sdl_host.cpp.o" "gcc" "platform/host/CMakeFiles/pmhost.dir/sdl/sdl_host.cpp.o.d"
  "/work/main/platform/host/sdl/tone_device.cpp" "platform/host/CMakeFiles/pmhost.dir/sdl/tone_device.cpp.o" "gcc" "platform/host/CMakeFiles/pmhost.dir/sdl/tone_device.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/platform/gfx/CMakeFiles/pmgfx.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
