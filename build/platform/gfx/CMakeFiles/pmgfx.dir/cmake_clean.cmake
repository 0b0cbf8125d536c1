file(REMOVE_RECURSE
  "CMakeFiles/pmgfx.dir/font.cpp.o"
  "CMakeFiles/pmgfx.dir/font.cpp.o.d"
  "CMakeFiles/pmgfx.dir/framebuffer.cpp.o"
  "CMakeFiles/pmgfx.dir/framebuffer.cpp.o.d"
  "CMakeFiles/pmgfx.dir/painter.cpp.o"
  "CMakeFiles/pmgfx.dir/painter.cpp.o.d"
  "CMakeFiles/pmgfx.dir/picture.cpp.o"
  "CMakeFiles/pmgfx.dir/picture.cpp.o.d"
  "CMakeFiles/pmgfx.dir/png.cpp.o"
  "CMakeFiles/pmgfx.dir/png.cpp.o.d"
  "libpmgfx.a"
  "libpmgfx.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pmgfx.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
