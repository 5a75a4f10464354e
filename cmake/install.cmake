# Installation: the program with its help file in a folder of its own, a link to it
# in bin, the menu entry, the icon and the AppStream metainfo; the command-line
# companion with its man page and completion (below).
#
#   <prefix>/lib/brindlox/brindlox        the program
#   <prefix>/lib/brindlox/brindlox.hlp    its help file, found beside the real executable
#   <prefix>/bin/brindlox                 -> ../lib/brindlox/brindlox
#   <prefix>/share/applications/brindlox.desktop
#   <prefix>/share/icons/hicolor/{scalable,NxN}/apps/brindlox.{svg,png}
#   <prefix>/share/icons/hicolor/{scalable,NxN}/mimetypes/application-x-brindlox-puzzle.{svg,png}
#   <prefix>/share/metainfo/<app id>.metainfo.xml
#   <prefix>/share/mime/packages/brindlox.xml   the puzzle file type
#   <prefix>/share/man/man1/brindlox.1.gz
#   <prefix>/share/doc/brindlox/{copyright,changelog.gz}   as Debian wants them

set(BRINDLOX_APP_ID io.github.brindlox.brindlox)
# The date of the release named by project(VERSION); move both together.
set(BRINDLOX_RELEASE_DATE 2026-12-22)
set(BRINDLOX_ICON_SIZES 16 32 48 64 128 256)
# Who answers for the package: its Maintainer and the changelog's signature.
set(BRINDLOX_MAINTAINER "Brindlox developers <brindlox@example.org>")

# The help file is looked for in the folder of the executable itself, not of the
# link that started it, so the two stay together and bin holds only a relative link.
# Qt's CMake targets hand the GL libraries to every program that links Qt GUI;
# linking only what is used keeps them out of the package's dependencies.
target_link_options(brindlox PRIVATE LINKER:--as-needed)

install(TARGETS brindlox RUNTIME DESTINATION lib/brindlox)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox.hlp DESTINATION lib/brindlox)

set(_brindlox_link_dir ${CMAKE_CURRENT_BINARY_DIR}/install-link)
file(MAKE_DIRECTORY ${_brindlox_link_dir})
file(CREATE_LINK ../lib/brindlox/brindlox ${_brindlox_link_dir}/brindlox SYMBOLIC)
# file(INSTALL) copies a symbolic link as a link.
install(FILES ${_brindlox_link_dir}/brindlox DESTINATION bin)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox.desktop DESTINATION share/applications)

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/${BRINDLOX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${BRINDLOX_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The file type; shared-mime-info's trigger (or update-mime-database) builds the
# database from it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox-mime.xml DESTINATION share/mime/packages
        RENAME brindlox.xml)

# The manual page, compressed as Debian wants it; -n keeps the name and time out,
# so the same page always gives the same bytes.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox.1.in ${CMAKE_CURRENT_BINARY_DIR}/brindlox.1 @ONLY)
set(_brindlox_man ${CMAKE_CURRENT_BINARY_DIR}/brindlox.1.gz)
add_custom_command(OUTPUT ${_brindlox_man}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/brindlox.1 > ${_brindlox_man}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/brindlox.1
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(brindlox_man ALL DEPENDS ${_brindlox_man})
install(FILES ${_brindlox_man} DESTINATION share/man/man1)

# Debian's two documentation files.  The changelog's one entry is this release,
# dated by BRINDLOX_RELEASE_DATE.
execute_process(COMMAND date -u -R -d "${BRINDLOX_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE BRINDLOX_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(_brindlox_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_brindlox_changelog}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${_brindlox_changelog}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(brindlox_changelog ALL DEPENDS ${_brindlox_changelog})
install(FILES ${_brindlox_changelog} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright
        DESTINATION share/doc/brindlox)

# The PNG sizes are rendered from each SVG so that they never drift apart: the
# program's icon, and the puzzle file type's at the same sizes, under the name
# shared-mime-info gives application/x-brindlox-puzzle.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_brindlox_pngs)
foreach(icon brindlox:apps application-x-brindlox-puzzle:mimetypes)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 name)
  list(GET icon 1 context)
  set(svg ${CMAKE_CURRENT_SOURCE_DIR}/res/icons/${name}.svg)
  install(FILES ${svg} DESTINATION share/icons/hicolor/scalable/${context})
  foreach(size ${BRINDLOX_ICON_SIZES})
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg}
      COMMENT "Rendering the ${size}x${size} ${name} icon"
      VERBATIM)
    list(APPEND _brindlox_pngs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/${context})
  endforeach()
endforeach()
add_custom_target(brindlox_icons ALL DEPENDS ${_brindlox_pngs})

# The command-line companion, in its own component so that the tests can install
# it alone:
#   <prefix>/bin/brindlox-cli
#   <prefix>/share/man/man1/brindlox-cli.1.gz
#   <prefix>/share/bash-completion/completions/brindlox-cli
#   <prefix>/share/doc/brindlox/batch.md
install(TARGETS brindlox-cli RUNTIME DESTINATION bin COMPONENT cli)

# Its manual page, made and compressed as the program's is.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/res/brindlox-cli.1.in ${CMAKE_CURRENT_BINARY_DIR}/brindlox-cli.1 @ONLY)
set(_brindlox_cli_man ${CMAKE_CURRENT_BINARY_DIR}/brindlox-cli.1.gz)
add_custom_command(OUTPUT ${_brindlox_cli_man}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/brindlox-cli.1 > ${_brindlox_cli_man}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/brindlox-cli.1
  COMMENT "Compressing the companion's manual page"
  VERBATIM)
add_custom_target(brindlox_cli_man ALL DEPENDS ${_brindlox_cli_man})
install(FILES ${_brindlox_cli_man} DESTINATION share/man/man1 COMPONENT cli)

# bash-completion loads a command's completion from a file named after it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/res/completion/brindlox-cli.bash
        DESTINATION share/bash-completion/completions RENAME brindlox-cli COMPONENT cli)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/batch.md DESTINATION share/doc/brindlox COMPONENT cli)

include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/package.cmake)
