# A Debian package of what cmake/install.cmake installs, built with `cpack -G DEB`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brindlox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BRINDLOX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound puzzle maker and WAV extractor")
set(CPACK_PACKAGE_DESCRIPTION
"Brindlox pairs a title and a quote with a recorded sound and keeps the three
together in one puzzle file. A saved puzzle opens again with its title, its
quote and its sound, and the sound can be written back out as a WAV file,
byte for byte as it went in.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A tool for sounds; "games" would want the program in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names exactly the libraries the program links, with the
# version bounds their packages declare.  SDL2 and libsndfile, and the
# companion's libsoxr, libebur128, libcsv and FFmpeg's libraries, are loaded at run time, so their
# packages are named here, and so is the package of Qt's display
# plugins, which libqt6gui6 only recommends: without one no window can open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.4), libsndfile1, libsoxr0, libebur128-1, libcsv3, libavformat59, libavcodec59, libavutil57, qt6-qpa-plugins")
# GNOME and KDE start Wayland sessions; without Qt's Wayland plugin the window
# still opens, through Xwayland, so the plugin is recommended, not required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
