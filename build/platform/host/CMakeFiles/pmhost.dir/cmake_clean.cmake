file(REMOVE_RECURSE
  "CMakeFiles/pmhost.dir/headless/headless_host.cpp.o"
  "CMakeFiles/pmhost.dir/headless/headless_host.cpp.o.d"
  "CMakeFiles/pmhost.dir/host.cpp.o"
  "CMakeFiles/pmhost.dir/host.cpp.o.d"
  "CMakeFiles/pmhost.dir/sdl/precise_clock.cpp.o"
  "CMakeFiles/pmhost.dir/sdl/precise_clock.cpp.o.d"
  "CMakeFiles/pmhost.dir/sdl/sdl_host.cpp.o"
  "CMakeFiles/pmhost.dir/sdl/sdl_host.cpp.o.d"
  "CMakeFiles/pmhost.dir/sdl/tone_device.cpp.o"
  "CMakeFiles/pmhost.dir/sdl/tone_device.cpp.o.d"
  "libpmhost.a"
  "libpmhost.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pmhost.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
