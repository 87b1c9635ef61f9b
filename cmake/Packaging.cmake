# The Linux programs as two Debian packages (`make package`: cpack -G DEB in build/linux), laid out
# as Debian's policy asks: man pages, copyright and changelog under /usr/share, compressed where
# it says so. tarnik-hwid (the `cli` component) is the console tool alone, for machines without a
# desktop; get-my-tarnik-id (the `window` component) is the window with its desktop entry and
# icons. Their library dependencies come from dpkg-shlibdeps.
# The packages' maintainer: the control files, the changelog and the copyright file name them
# (the npm package's LICENSE too, on every platform).
set(TARNIK_MAINTAINER "${PROJECT_DESCRIPTION} maintainers <maintainers@tarnik.invalid>")
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
# Folders are made 0755 whatever the umask of whoever builds the package (0002 is common).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
  set(source ${doc_src}/${package}.1.scd)
  if(component STREQUAL "cli")
    # Its exit statuses' table is written from the code's.
    add_custom_command(OUTPUT ${page}.scd
      COMMAND ${CMAKE_COMMAND} -DPAGE=${source} -DTABLE=${TARNIK_EXIT_STATUS_TABLE} -DOUT=${page}.scd
        -P ${PROJECT_SOURCE_DIR}/cmake/ManPageTable.cmake
      DEPENDS ${source} ${TARNIK_EXIT_STATUS_TABLE} ${PROJECT_SOURCE_DIR}/cmake/ManPageTable.cmake VERBATIM)
    set(source ${page}.scd)
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${TARNIK_SCDOC} < ${source} > ${page}
    COMMAND gzip -9nf ${page}
    DEPENDS ${source} VERBATIM)
  list(APPEND docs ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${doc_out}/copyright ${doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  # Stripped as Debian strips: the compiler's .comment (GCC's start-up files carry one) goes too.
  set(programs ${CMAKE_INSTALL_BINDIR}/${package})
  if(component STREQUAL "window")
    list(APPEND programs ${CMAKE_INSTALL_LIBEXECDIR}/${package}/${package}-holder
      ${CMAKE_INSTALL_LIBEXECDIR}/${package}/${package}-wayland.so)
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

# The library: its runtime package (the shared library, named by its soname as Debian names
# library packages), the development files, and the Python module.
set(TARNIK_LIBRARY_PACKAGE libtarnik-hwid${TARNIK_HWID_SOVERSION})
set(TARNIK_DEVELOP_PACKAGE libtarnik-hwid-dev)
set(TARNIK_PYTHON_PACKAGE python3-tarnik-hwid)
set(library_components library develop python)
set(TARNIK_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
set(TARNIK_CMAKE_TO_PREFIX ../../../..)
install(TARGETS tarnik_hwid_shared LIBRARY DESTINATION ${TARNIK_LIBDIR} COMPONENT library
  NAMELINK_COMPONENT develop)
install(TARGETS tarnik_hwid_static ARCHIVE DESTINATION ${TARNIK_LIBDIR} COMPONENT develop)
install(FILES ${PROJECT_SOURCE_DIR}/library/tarnik_hwid.h ${TARNIK_HWID_VERSION_INCLUDE}/tarnik_hwid_version.h
  DESTINATION include COMPONENT develop)
# The packages install under /usr (CPACK_PACKAGING_INSTALL_PREFIX).
set(TARNIK_PC_PREFIX /usr)
configure_file(${PROJECT_SOURCE_DIR}/library/tarnik-hwid.pc.in ${doc_out}/tarnik-hwid.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/library/tarnik-hwid-static.pc.in ${doc_out}/tarnik-hwid-static.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/library/TarnikHWIDConfig.cmake.in ${doc_out}/TarnikHWIDConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${doc_out}/TarnikHWIDConfigVersion.cmake VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${doc_out}/tarnik-hwid.pc ${doc_out}/tarnik-hwid-static.pc DESTINATION ${TARNIK_LIBDIR}/pkgconfig
  COMPONENT develop)
install(FILES ${doc_out}/TarnikHWIDConfig.cmake ${doc_out}/TarnikHWIDConfigVersion.cmake
  DESTINATION ${TARNIK_LIBDIR}/cmake/TarnikHWID COMPONENT develop)
install(FILES ${PROJECT_SOURCE_DIR}/library/python/tarnik_hwid.py DESTINATION lib/python3/dist-packages
  COMPONENT python)
# One page in section 3 for all the functions, and a link to it by each function's name, in
# one folder as installed, so that the links find the page in the build folder too.
file(MAKE_DIRECTORY ${doc_out}/man3)
set(page3 ${doc_out}/man3/tarnik_hwid.3)
add_custom_command(OUTPUT ${page3}.gz
  COMMAND ${TARNIK_SCDOC} < ${doc_src}/tarnik_hwid.3.scd > ${page3}
  COMMAND gzip -9nf ${page3}
  DEPENDS ${doc_src}/tarnik_hwid.3.scd VERBATIM)
list(APPEND docs ${page3}.gz)
install(FILES ${page3}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT develop)
file(STRINGS ${PROJECT_SOURCE_DIR}/library/tarnik_hwid.h declared REGEX "^TARNIK_HWID_API .*[ *]tarnik_hwid_[a-z_]+\\(")
foreach(line IN LISTS declared)
  string(REGEX MATCH "tarnik_hwid_[a-z_]+\\(" function "${line}")
  string(REPLACE "(" "" function "${function}")
  set(link ${doc_out}/man3/${function}.3.gz)
  file(CREATE_LINK tarnik_hwid.3.gz ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT develop)
endforeach()
foreach(component IN LISTS library_components)
  string(TOUPPER ${component} upper)
  set(package ${TARNIK_${upper}_PACKAGE})
  install(FILES ${doc_out}/copyright ${doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()
# A cross build (64-bit ARM) makes its architecture's packages; the Python module, the same on
# every architecture (all), comes from the native build alone.
if(CMAKE_CROSSCOMPILING)
  list(REMOVE_ITEM library_components python)
  set(debian_architectures aarch64 arm64)
  list(FIND debian_architectures ${CMAKE_SYSTEM_PROCESSOR} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "No Debian architecture known for the processor ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET debian_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
endif()
list(APPEND components ${library_components})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOP_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# The runtime package's shlibs and symbols files, and the ldconfig trigger (CPack's own shlibs
# come with ldconfig called from maintainer scripts, which Debian replaced by the trigger).
set(control ${PROJECT_BINARY_DIR}/debian-library)
file(MAKE_DIRECTORY ${control})
file(WRITE ${control}/shlibs "libtarnik-hwid ${TARNIK_HWID_SOVERSION} ${TARNIK_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})\n")
# Each name in its node of the version script; the nodes themselves too, as dpkg-gensymbols lists them.
file(STRINGS ${PROJECT_SOURCE_DIR}/library/tarnik_hwid.map map_lines REGEX "^(TARNIK_HWID_[0-9.]+ {| +tarnik_hwid_[a-z_]+;)$")
set(symbols "libtarnik-hwid.so.${TARNIK_HWID_SOVERSION} ${TARNIK_LIBRARY_PACKAGE} #MINVER#\n")
string(APPEND symbols "* Build-Depends-Package: ${TARNIK_DEVELOP_PACKAGE}\n")
foreach(line IN LISTS map_lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^(TARNIK_HWID_[0-9.]+) {$")
    set(node ${CMAKE_MATCH_1})
    string(APPEND symbols " ${node}@${node} ${PROJECT_VERSION}\n")
  else()
    string(REPLACE ";" "" name "${line}")
    string(APPEND symbols " ${name}@${node} ${PROJECT_VERSION}\n")
  endif()
endforeach()
file(WRITE ${control}/symbols "${symbols}")
file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
# CPack writes maintainer scripts that call ldconfig unless the package brings its own; these
# leave it to the trigger.
foreach(script postinst postrm)
  file(WRITE ${control}/${script} "#!/bin/sh\nset -e\n# ldconfig runs by the trigger (activate-noawait ldconfig).\nexit 0\n")
  file(CHMOD ${control}/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
install(FILES ${doc_src}/libtarnik-hwid1.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME ${TARNIK_LIBRARY_PACKAGE} COMPONENT library)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${control}/shlibs ${control}/symbols ${control}/triggers
  ${control}/postinst ${control}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# Stripped as Debian strips: the compiler's .comment goes from the library and the archive too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARNIK_LIBDIR}/libtarnik-hwid.so.${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT library)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARNIK_LIBDIR}/libtarnik-hwid.a\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT develop)
# The link, the archive and the header belong to exactly this build of the library; the archive
# needs the C++ runtime's own, the one of the compiler that built it first (apt would take any
# provider of libstdc++-dev, and an older one does not link it). libmd's MD5 is inside it.
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_DEVELOP_PACKAGE_DEPENDS
  "${TARNIK_LIBRARY_PACKAGE} (= ${PROJECT_VERSION}), libstdc++-${gcc_major}-dev | libstdc++-dev")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${TARNIK_LIBRARY_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "this computer's hardware identifier (HWID) for programs\n\
The shared library libtarnik-hwid computes the hardware identifier (HWID) of\n\
this computer by the same code as the console tool tarnik-hwid: the HWID, the\n\
record that tarnik-hwid --json prints, and the comparison of records with this\n\
machine or with each other, through a C interface. A licensed program checks\n\
its licence with it without starting another program.")
set(CPACK_COMPONENT_DEVELOP_DESCRIPTION
  "this computer's hardware identifier (HWID) for programs - development files\n\
The header, the link, the static archive, the pkg-config file and the CMake\n\
package (find_package(TarnikHWID)) of libtarnik-hwid, which computes the\n\
hardware identifier (HWID) of this computer as tarnik-hwid does, and its\n\
manual pages in section 3.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "this computer's hardware identifier (HWID) for Python programs\n\
The Python 3 module tarnik_hwid calls libtarnik-hwid through ctypes:\n\
tarnik_hwid.get() returns this computer's hardware identifier (HWID), as\n\
tarnik-hwid prints it, or raises tarnik_hwid.Error with the reason.")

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
