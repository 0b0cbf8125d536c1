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
