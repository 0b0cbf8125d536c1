# cmake --install: the two programs in bin/, a desktop entry for each and the icon made from the
# pointer resource (tools/mkicon). A desktop entry's StartupWMClass is the program's module name
# in lower case, which is also its executable's name and the class of its host windows, so
# desktops group a running program's windows under its entry. These are the component
# "Runtime"; the SDK for writing programs of one's own (cmake/Sdk.cmake) is "Development", and
# cmake --install installs both unless given --component.
include(GNUInstallDirs)

install(TARGETS tamsel11 tamsel12 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# Exec= names the installed program by its full path, known only when installing (the prefix
# may be given to cmake --install).
foreach(program tamsel11 tamsel12)
  set(entry ${CMAKE_BINARY_DIR}/desktop/${program}.desktop)
  install(CODE "
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(TAMSEL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    else()
      set(TAMSEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    endif()
    configure_file(\"${CMAKE_SOURCE_DIR}/data/${program}.desktop.in\" \"${entry}\" @ONLY)
  " COMPONENT Runtime)
  install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT Runtime)
endforeach()

foreach(size ${TAMSEL_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/tamsel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT Runtime)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Sdk.cmake)
