file(REMOVE_RECURSE
  "CMakeFiles/pmres.dir/resources.cpp.o"
  "CMakeFiles/pmres.dir/resources.cpp.o.d"
  "CMakeFiles/pmres.dir/templates.cpp.o"
  "CMakeFiles/pmres.dir/templates.cpp.o.d"
  "libpmres.a"
  "libpmres.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/pmres.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
