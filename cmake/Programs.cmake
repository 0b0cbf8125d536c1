# tamsel_add_program(<name> SOURCES files... RESOURCES script.rc)
#
# A program of the window system: its sources, its resources bound in, linked against the
# window services and the kernel services, with the platform's start-up around its main
# (the start-up turns the entry routine's TRUE into exit status 0).
function(tamsel_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 PROGRAM "" "RESOURCES" "SOURCES")
  add_executable(${name} ${PROGRAM_SOURCES} $<TARGET_OBJECTS:pmstart>)
  target_link_libraries(${name} PRIVATE pmwin doscalls)
  target_link_options(${name} PRIVATE -Wl,--wrap=main)
  if(PROGRAM_RESOURCES)
    tamsel_bind_resources(${name} ${PROGRAM_RESOURCES})
  endif()
endfunction()

# tamsel_test_runs_tool(<test> <tool> <macro>)
#
# A test that runs a tool of this build as its second process: once the test target exists, it
# is built after the tool and has the tool's path as the macro. Deferred to the end of the
# top-level directory, so it works whichever order the test directory is added in.
function(tamsel_test_runs_tool test tool macro)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
                            CALL _tamsel_test_runs_tool [[${test}]] [[${tool}]] [[${macro}]])")
endfunction()

function(_tamsel_test_runs_tool test tool macro)
  if(TARGET ${test})
    add_dependencies(${test} ${tool})
    target_compile_definitions(${test} PRIVATE ${macro}="$<TARGET_FILE:${tool}>")
  endif()
endfunction()
