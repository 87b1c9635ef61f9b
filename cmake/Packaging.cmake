# The Linux programs as a Debian package (`make package`: cpack -G DEB in build/linux). The
# package's library dependencies come from dpkg-shlibdeps.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME get-my-tarnik-id)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARNIK")
set(CPACK_PACKAGE_CONTACT "Get my TARNIK ID maintainers <maintainers@tarnik.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows this computer's hardware identifier (HWID)")
set(CPACK_PACKAGE_DESCRIPTION
  "Get my TARNIK ID computes the hardware identifier (HWID) of this computer, 32 hexadecimal\n\
digits, shows it in one small window and puts it on the clipboard; a click on it copies\n\
it again. The console tool tarnik-hwid prints it and shows what it is made of.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The condensed face the HWID field uses where Impact is not installed, and Qt's Wayland platform
# plugin, without which the window falls back to X11 through Xwayland or does not open at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra, qt6-wayland")
include(CPack)
