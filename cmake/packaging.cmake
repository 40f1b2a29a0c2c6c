# The Debian package, made by `cpack -G DEB` in the build folder from what
# `cmake --install` puts in place, with the copyright and changelog files that
# a Debian package carries in its doc folder.
set(FENESTRIX_MAINTAINER "Fenestrix developers <fenestrix@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

# SOURCE_DATE_EPOCH, when set, fixes the date, so that the package is reproducible.
string(TIMESTAMP FENESTRIX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(data/debian/changelog.in debian/changelog @ONLY)
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
     PATHS ${PROJECT_BINARY_DIR}/debian/changelog FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)

# The copyright file is LICENSE in Debian's format: the licence's lines
# indented by one space, an empty one as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyrightLine "${licence}")
set(FENESTRIX_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(FENESTRIX_LICENCE " ${licence}")
configure_file(data/debian/copyright.in debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fenestrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${FENESTRIX_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "combine two pictures through holes in a window")
# CPack indents each line by one space and turns the empty one into " .".
set(CPACK_PACKAGE_DESCRIPTION "Fenestrix combines two pictures into one. Open a foreground picture, paint
black over the parts that should disappear, and punch holes: every pure black
pixel of the canvas becomes a real see-through hole in the main window. Put
the background window behind it, and the capture command saves what the
screen shows over the picture as a BMP or PNG file.

It reads BMP, JPEG, GIF and PNG pictures (WebP and TIFF too with Qt's
image-format plugins). It runs on X11, where the holes are painted clear
under a compositor and cut with the SHAPE extension without one, and natively
on Wayland with Qt's Wayland plugin; on Wayland and under XWayland it takes
the screen through the desktop's screenshot portal. Every text it shows is
Japanese.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FENESTRIX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The libraries the program links come from dpkg-shlibdeps. What it loads at
# run time without linking is listed here: Qt's own Japanese texts for the file
# dialogs and message boxes (qtbase_ja.qm), and a font with Japanese glyphs, as
# every label is Japanese. The xcb platform plugin and the JPEG and GIF image
# plugins are part of libqt6gui6, which shlibdeps finds. Recommended only, as a
# user may do without them: Qt's image-format plugins, for WebP and TIFF, and
# Qt's Wayland platform plugin, which would pull the Wayland libraries onto an
# X11-only machine; without it a Wayland session runs through XWayland, or the
# program says what is missing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-image-formats-plugins")

# cpack from a build folder would otherwise build everything first, and the
# packaging test would rebuild the tree under the tests running beside it:
# the package is made from what is built (scripts/package.sh builds first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(CPack)
