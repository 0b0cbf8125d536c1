file(REMOVE_RECURSE
  "CMakeFiles/doscalls.dir/doscalls.cpp.o"
  "CMakeFiles/doscalls.dir/doscalls.cpp.o.d"
  "libdoscalls.a"
  "libdoscalls.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/doscalls.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
