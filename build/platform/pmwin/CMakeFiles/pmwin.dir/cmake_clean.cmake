file(REMOVE_RECURSE
  "CMakeFiles/pmwin.dir/pmwin_placeholder.cpp.o"
  "CMakeFiles/pmwin.dir/pmwin_placeholder.cpp.o.d"
  "libpmwin.a"
  "libpmwin.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pmwin.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
