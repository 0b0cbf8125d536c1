# Adds this folder's targets to a build whose top-level list does not name the folder (yet):
# scripts/bench.sh passes this file as CMAKE_PROJECT_tamsel_INCLUDE, and the include runs once
# the top-level list has defined every library the benchmarks link against. (A deferred call
# reads its variables when it runs, hence the variable of our own.)
set(TAMSEL_BENCH_LIST ${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${TAMSEL_BENCH_LIST})
