
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/platform/gfx/font.cpp" "platform/gfx/CMakeFiles/pmgfx.dir/font.cpp.o" "gcc" "platform/gfx/CMakeFiles/pmgfx.dir/font.cpp.o.d"
  "/work/main/platform/gfx/framebuffer.cpp" "platform/gfx/CMakeFiles/pmgfx.dir/framebuffer.cpp.o" "gcc" "platform/gfx/CMakeFiles/pmgfx.dir/framebuffer.cpp.o.d"
  "/work/main/platform/gfx/painter.cpp" "platform/gfx/CMakeFiles/pmgfx.dir/painter.cpp.o" "gcc" "platform/gfx/CMakeFiles/pmgfx.dir/painter.cpp.o.d"
  "/work/main/platform/gfx/picture.cpp" "platform/gfx/CMakeFiles/pmgfx.dir/picture.cpp.o" "gcc" "platform/gfx/CMakeFiles/pmgfx.dir/picture.cpp.o.d"
  "/work/main/platform/gfx/png.cpp" "platform/gfx/CMakeFiles/pmgfx.dir/png.cpp.o" "gcc" "platform/gfx/CMakeFiles/pmgfx.dir/png.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
