# The Linux programs as two Debian packages (`make package`: cpack -G DEB in build/linux), laid out
# as Debian's policy asks: man pages, copyright and changelog under /usr/share, compressed where
# it says so. tarnik-hwid (the `cli` component) is the console tool alone, for machines without a
# desktop; get-my-tarnik-id (the `window` component) is the window with its desktop entry and
# icons. Their library dependencies come from dpkg-shlibdeps.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
# Folders are made 0755 whatever the umask of whoever builds the package (0002 is common).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The packages' maintainer: the control files, the changelog and the copyright file name them.
set(TARNIK_MAINTAINER "${PROJECT_DESCRIPTION} maintainers <maintainers@tarnik.invalid>")
# The source both packages are built from; the changelog is its.
set(TARNIK_SOURCE_PACKAGE get-my-tarnik-id)
set(TARNIK_CLI_PACKAGE tarnik-hwid)
set(TARNIK_WINDOW_PACKAGE get-my-tarnik-id)
set(components cli)
if(TARNIK_UI)
  list(APPEND components window)
endif()

set(doc_src ${PROJECT_SOURCE_DIR}/resources/linux)
set(doc_out ${PROJECT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc_out})

# Man pages are written in scdoc and turned into roff here; gzip -n leaves out name and time.
find_program(TARNIK_SCDOC scdoc REQUIRED)
configure_file(${doc_src}/copyright.in ${doc_out}/copyright @ONLY)
configure_file(${doc_src}/changelog.in ${doc_out}/changelog @ONLY)
add_custom_command(OUTPUT ${doc_out}/changelog.gz
  COMMAND gzip -9nc ${doc_out}/changelog > ${doc_out}/changelog.gz
  DEPENDS ${doc_out}/changelog VERBATIM)
set(docs ${doc_out}/changelog.gz)
foreach(component IN LISTS components)
  string(TOUPPER ${component} upper)
  set(package ${TARNIK_${upper}_PACKAGE})
  # Each package's program is named as the package, and so is its man page.
  set(page ${doc_out}/${package}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${TARNIK_SCDOC} < ${doc_src}/${package}.1.scd > ${page}
    COMMAND gzip -9nf ${page}
    DEPENDS ${doc_src}/${package}.1.scd VERBATIM)
  list(APPEND docs ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${doc_out}/copyright ${doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  # Stripped as Debian strips: the compiler's .comment (GCC's start-up files carry one) goes too.
  set(programs ${CMAKE_INSTALL_BINDIR}/${package})
  if(component STREQUAL "window")
    list(APPEND programs ${CMAKE_INSTALL_LIBEXECDIR}/${package}/${package}-holder)
  endif()
  foreach(program IN LISTS programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()
add_custom_target(tarnik_docs ALL DEPENDS ${docs})

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_PACKAGE_NAME ${TARNIK_SOURCE_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_SOURCE ${TARNIK_SOURCE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARNIK")
set(CPACK_PACKAGE_CONTACT ${TARNIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNIK_MAINTAINER})
# Each package's description starts with its own summary line. CPack puts the project's summary in
# front of every component's description unless the summary is its own default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "prints this computer's hardware identifier (HWID)\n\
The console tool tarnik-hwid computes the hardware identifier (HWID) of this\n\
computer, 32 hexadecimal digits, and prints it; --explain and --json show the\n\
facts and fragments it is made of. It needs no display and no toolkit, for\n\
servers and scripts. The window that shows the HWID and copies it to the\n\
clipboard is in the package ${TARNIK_WINDOW_PACKAGE}.")
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
  "shows this computer's hardware identifier (HWID) and copies it\n\
This program computes the hardware identifier (HWID) of this computer, 32\n\
hexadecimal digits, shows it in one small window and puts it on the\n\
clipboard; a click on it copies it again. A small holder keeps the HWID on\n\
the clipboard after the window closes (X11, and wlroots compositors such as\n\
sway), unless a clipboard manager takes it over. The console tool that prints\n\
it is in the package ${TARNIK_CLI_PACKAGE}.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The console tool beside the window; a narrow face for the HWID field where Impact is not
# installed (Nimbus Sans Narrow, or DejaVu Sans Condensed); and Qt's Wayland platform plugin,
# without which the window falls back to X11 through Xwayland or does not open at all.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS
  "${TARNIK_CLI_PACKAGE}, fonts-urw-base35 | fonts-dejavu-extra, qt6-wayland")
# The packages' file times are the commit's, however cpack is started.
if(TARNIK_SOURCE_DATE_EPOCH)
  set(cpack_epoch ${PROJECT_BINARY_DIR}/CPackSourceDateEpoch.cmake)
  file(WRITE ${cpack_epoch} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n\
  set(ENV{SOURCE_DATE_EPOCH} ${TARNIK_SOURCE_DATE_EPOCH})\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${cpack_epoch})
endif()
include(CPack)
