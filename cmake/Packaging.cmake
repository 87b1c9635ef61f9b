# The Linux programs as a Debian package (`make package`: cpack -G DEB in build/linux), laid out as
# Debian's policy asks: man pages, copyright and changelog under /usr/share, compressed where it
# says so. The package's library dependencies come from dpkg-shlibdeps.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
# Folders are made 0755 whatever the umask of whoever builds the package (0002 is common).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The package's maintainer: the control file, the changelog and the copyright file name them.
set(TARNIK_MAINTAINER "Get my TARNIK ID maintainers <maintainers@tarnik.invalid>")
set(TARNIK_PACKAGE get-my-tarnik-id)

set(doc_src ${PROJECT_SOURCE_DIR}/resources/linux)
set(doc_out ${PROJECT_BINARY_DIR}/doc)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${TARNIK_PACKAGE})
file(MAKE_DIRECTORY ${doc_out})

# Man pages are written in scdoc and turned into roff here; gzip -n leaves out name and time.
find_program(TARNIK_SCDOC scdoc REQUIRED)
set(pages tarnik-hwid)
if(TARNIK_UI)
  list(APPEND pages get-my-tarnik-id)
endif()
set(docs)
foreach(page IN LISTS pages)
  set(out ${doc_out}/${page}.1)
  add_custom_command(OUTPUT ${out}.gz
    COMMAND ${TARNIK_SCDOC} < ${doc_src}/${page}.1.scd > ${out}
    COMMAND gzip -9nf ${out}
    DEPENDS ${doc_src}/${page}.1.scd VERBATIM)
  list(APPEND docs ${out}.gz)
  install(FILES ${out}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(${doc_src}/copyright.in ${doc_out}/copyright @ONLY)
configure_file(${doc_src}/changelog.in ${doc_out}/changelog @ONLY)
add_custom_command(OUTPUT ${doc_out}/changelog.gz
  COMMAND gzip -9nc ${doc_out}/changelog > ${doc_out}/changelog.gz
  DEPENDS ${doc_out}/changelog VERBATIM)
list(APPEND docs ${doc_out}/changelog.gz)
add_custom_target(tarnik_docs ALL DEPENDS ${docs})
install(FILES ${doc_out}/copyright ${doc_out}/changelog.gz DESTINATION ${doc_dir})

# Stripped as Debian strips: the compiler's .comment (GCC's start-up files carry one) goes too.
set(programs $<TARGET_FILE_NAME:tarnik-hwid>)
if(TARNIK_UI)
  list(APPEND programs $<TARGET_FILE_NAME:get-my-tarnik-id>)
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${programs})
      execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARNIK_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TARNIK")
set(CPACK_PACKAGE_CONTACT ${TARNIK_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNIK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows this computer's hardware identifier (HWID)")
set(CPACK_PACKAGE_DESCRIPTION
  "This package computes the hardware identifier (HWID) of this computer,\n\
32 hexadecimal digits, shows it in one small window and puts it on the\n\
clipboard; a click on it copies it again. The console tool tarnik-hwid prints\n\
it and shows what it is made of.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A narrow face for the HWID field where Impact is not installed (Nimbus Sans Narrow, or DejaVu Sans
# Condensed), and Qt's Wayland platform plugin, without which the window falls back to X11
# through Xwayland or does not open at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-urw-base35 | fonts-dejavu-extra, qt6-wayland")
# The package's file times are the commit's, however cpack is started.
if(TARNIK_SOURCE_DATE_EPOCH)
  set(cpack_epoch ${PROJECT_BINARY_DIR}/CPackSourceDateEpoch.cmake)
  file(WRITE ${cpack_epoch} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n\
  set(ENV{SOURCE_DATE_EPOCH} ${TARNIK_SOURCE_DATE_EPOCH})\nendif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${cpack_epoch})
endif()
include(CPack)
