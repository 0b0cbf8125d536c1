# Program tests: tamsel_add_program_test(<test target> <program dir> <entry name>)
#
# Compiles the program's source (<program dir>/<program dir>.cpp) into its test executable with
# the program's `main` renamed to <entry name>, so the test calls the real entry routine, with
# C++ linkage, after installing a scripted user; and binds the program's resources into the
# test as they are bound into the program.
set(tamsel_programs_root ${CMAKE_CURRENT_LIST_DIR}/..)

function(tamsel_add_program_test test_target program_dir entry_name)
  if(NOT TARGET ${test_target})
    return()
  endif()
  get_filename_component(program ${program_dir} NAME)
  set(directory ${tamsel_programs_root}/${program_dir})
  set(objects ${test_target}_${program}_program)
  add_library(${objects} OBJECT ${directory}/${program}.cpp)
  target_compile_definitions(${objects} PRIVATE main=${entry_name})
  target_include_directories(${objects} PRIVATE ${tamsel_programs_root}/platform/include ${directory})
  target_sources(${test_target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  target_include_directories(${test_target} PRIVATE ${directory})
  tamsel_bind_resources(${test_target} ${directory}/${program}.rc)
endfunction()

tamsel_add_program_test(tamsel12_test tamsel12 tamsel12_main)
tamsel_add_program_test(tamsel11_test tamsel11 tamsel11_main)
tamsel_add_program_test(tamsel12_pictures_test tamsel12 tamsel12_main)
tamsel_add_program_test(conventions_test tamsel12 tamsel12_main)
tamsel_add_program_test(display_scale_test tamsel12 tamsel12_main)
tamsel_add_program_test(trace_text_test tamsel12 tamsel12_main)
tamsel_add_program_test(tamsel12_menu_messages_test tamsel12 tamsel12_main)
