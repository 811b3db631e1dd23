# What `cmake --install` places under its prefix: the program and the cloud service, the
# resource folder that the asset scope serves, the desktop entry and the icon in the hicolor
# theme, so that desktop launchers find the program.
include(GNUInstallDirs)

install(TARGETS lumaro lumaro-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program looks for the web process's module in lib/lumaro/web-extensions beside its bin
# folder.
install(TARGETS lumaro_web_extension LIBRARY DESTINATION lib/lumaro/web-extensions)

# The program looks for its resources in share/lumaro/resources beside its bin folder.
set(resource_destination ${CMAKE_INSTALL_DATADIR}/lumaro/resources)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${resource_destination}
  PATTERN .gitkeep EXCLUDE)
install(DIRECTORY ${LUMARO_WEB_DIST}/demo-audio/ DESTINATION ${resource_destination}/demo-audio)

# The icon's raster sizes are drawn from its one SVG source.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_source ${PROJECT_SOURCE_DIR}/icons/lumaro.svg)
set(icon_name com.orvane.desktop)
set(icon_files)
foreach(size 16 24 32 48 64 128 256)
  set(icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${icon_name}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${icon_source}
    DEPENDS ${icon_source}
    COMMENT "Drawing the ${size} pixel icon")
  list(APPEND icon_files ${icon})
endforeach()
add_custom_target(lumaro_icons ALL DEPENDS ${icon_files})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${icon_source} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${icon_name}.svg)

# The entry names the installed program by its full path, known only when installing (the
# prefix may be given to `cmake --install`).
install(CODE "
  set(LUMARO_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/lumaro\")
  configure_file(\"${PROJECT_SOURCE_DIR}/desktop/com.orvane.desktop.desktop.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/com.orvane.desktop.desktop\"
    @ONLY)
")
