# The SDK: what cmake --install adds so that programs can be written and built outside this
# source tree, with CMake or with any other build tool.
#
#   include/tamsel/pm.h               the public header, with pm_windows.h and pm_drawing.h
#                                     that it includes (and resources.h, which only the
#                                     sources that tamrc generates include)
#   lib/tamsel/lib*.a                 the window system as static libraries, and libpmstart.a,
#                                     the programs' start-up (linked with -Wl,--wrap=main)
#   bin/tamrc                         the resource compiler
#   lib/cmake/Tamsel/                 the CMake package: find_package(Tamsel) gives the
#                                     targets Tamsel::*, tamsel_add_program and
#                                     tamsel_bind_resources
#   lib/pkgconfig/tamsel.pc           for builds without CMake
#
# Everything here is installed as the component "Development"; the programs, their desktop
# entries and icons are "Runtime" (see Install.cmake). Nothing here changes how the programs
# of this tree are built: the start-up archive is a new target of its own, and the libraries'
# include directories are only split into what the build tree and an installation each use.
include(CMakePackageConfigHelpers)

set(TAMSEL_SDK_VERSION 1.0.0)
set(TAMSEL_SDK_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tamsel)
set(TAMSEL_SDK_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tamsel)
set(TAMSEL_SDK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tamsel)
# The libraries in the order a static link needs them (each before those it uses).
set(TAMSEL_SDK_LIBRARIES pmwin doscalls pmmenu pmres pmhost pmgfx)

# The start-up as an archive: an out-of-tree link (pkg-config's -lpmstart) picks it up through
# the reference --wrap=main makes to __wrap_main.
add_library(tamsel_start STATIC $<TARGET_OBJECTS:pmstart>)
set_target_properties(tamsel_start PROPERTIES OUTPUT_NAME pmstart EXPORT_NAME pmstart)
target_link_libraries(tamsel_start PUBLIC pmwin)

# Inside this tree the libraries' users find headers in the source directories; an installed
# library's users find pm.h in include/tamsel.
foreach(library ${TAMSEL_SDK_LIBRARIES})
  get_target_property(directories ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set(split "")
  foreach(directory IN LISTS directories)
    list(APPEND split "$<BUILD_INTERFACE:${directory}>")
  endforeach()
  list(APPEND split "$<INSTALL_INTERFACE:${TAMSEL_SDK_INCLUDEDIR}>")
  set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${split}")
endforeach()

install(TARGETS ${TAMSEL_SDK_LIBRARIES} tamsel_start tamrc
  EXPORT TamselTargets
  ARCHIVE DESTINATION ${TAMSEL_SDK_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/platform/include/pm.h ${CMAKE_SOURCE_DIR}/platform/include/pm_windows.h
              ${CMAKE_SOURCE_DIR}/platform/include/pm_drawing.h ${CMAKE_CURRENT_LIST_DIR}/sdk/resources.h
  DESTINATION ${TAMSEL_SDK_INCLUDEDIR} COMPONENT Development)
install(EXPORT TamselTargets NAMESPACE Tamsel:: DESTINATION ${TAMSEL_SDK_CMAKEDIR}
  COMPONENT Development)
# How to run a program on the headless host with a scripted user, for those without this tree.
install(FILES ${CMAKE_SOURCE_DIR}/docs/headless-scripts.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tamsel COMPONENT Development)

# A Release build optimises across files: its archives hold the compiler's intermediate code,
# which only the same compiler can link. The package says so, and warns a user of another.
get_target_property(TAMSEL_SDK_LINK_TIME_CODE pmwin INTERPROCEDURAL_OPTIMIZATION)
if(NOT TAMSEL_SDK_LINK_TIME_CODE)
  set(TAMSEL_SDK_LINK_TIME_CODE OFF)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TamselConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdk/TamselConfig.cmake
  INSTALL_DESTINATION ${TAMSEL_SDK_CMAKEDIR}
  PATH_VARS TAMSEL_SDK_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/TamselConfigVersion.cmake
  VERSION ${TAMSEL_SDK_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/TamselConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/TamselConfigVersion.cmake
  DESTINATION ${TAMSEL_SDK_CMAKEDIR} COMPONENT Development)

# tamsel.pc names the installed directories by full path, known only when installing (the
# prefix may be given to cmake --install).
string(REPLACE ";" " -l" TAMSEL_SDK_LINK_FLAGS "-lpmstart;${TAMSEL_SDK_LIBRARIES}")
set(pc ${CMAKE_BINARY_DIR}/sdk/tamsel.pc)
install(CODE "
  function(tamsel_installed_path directory result)
    if(NOT IS_ABSOLUTE \"\${directory}\")
      set(directory \"\${CMAKE_INSTALL_PREFIX}/\${directory}\")
    endif()
    set(\${result} \"\${directory}\" PARENT_SCOPE)
  endfunction()
  tamsel_installed_path(\"${CMAKE_INSTALL_BINDIR}\" TAMSEL_PC_BINDIR)
  tamsel_installed_path(\"${TAMSEL_SDK_LIBDIR}\" TAMSEL_PC_LIBDIR)
  tamsel_installed_path(\"${TAMSEL_SDK_INCLUDEDIR}\" TAMSEL_PC_INCLUDEDIR)
  set(TAMSEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(TAMSEL_SDK_VERSION \"${TAMSEL_SDK_VERSION}\")
  set(TAMSEL_SDK_LINK_FLAGS \"${TAMSEL_SDK_LINK_FLAGS}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/tamsel.pc.in\" \"${pc}\" @ONLY)
" COMPONENT Development)
install(FILES ${pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
