# The Debian package, built by CPack from the install rules: `cpack -G DEB` in a build tree (see
# scripts/package.sh, which also makes the portable archive). No maintainer scripts: the package
# is files only, and dpkg's own triggers refresh the desktop and icon caches.
set(CPACK_PACKAGE_NAME murmurly)
set(CPACK_PACKAGE_VENDOR "Murmurly")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation into any text field")
set(CPACK_PACKAGE_CONTACT "Murmurly <support@murmurly.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://murmurly.app/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Hold the dictation key and speak: the recording goes to the speech service\n\
you pick, the transcript is cleaned up, corrected by your own rules, and\n\
lands in the text field that has the focus.")

# What Debian asks of every package, in a component of its own so that the portable archive
# (`cmake --install --component Unspecified`) leaves it out.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)
# Library dependencies come from the program's shared libraries (dpkg-shlibdeps); the rest are
# services it talks to at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The offline engine's model is data, not a library: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, sound-theme-freedesktop, hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
