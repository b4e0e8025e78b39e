# Packages: on Linux two Debian packages, `sorak` (the tools) and
# `libd88reader-dev` (the reader for developers), made by `cpack -G DEB`; on
# Windows one zip with the programs and their documentation. Both carry the
# browser page, sorak.html, when the build was given it (SORAK_WEB_PAGE).

# The Maintainer field and the changelog's signature. A distributor who builds
# the packages puts their own name and address here.
set(SORAK_PACKAGE_MAINTAINER "The sorak developers <sorak@example.org>" CACHE STRING
  "Maintainer of the packages, as \"Name <address>\"")

if(NOT WIN32 AND SORAK_GZIP)
  # The machine-readable copyright file, from LICENSE: its copyright line and
  # the permission text under it.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n(.*)$")
    message(FATAL_ERROR "LICENSE: no copyright line")
  endif()
  set(SORAK_COPYRIGHT "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" license)
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REGEX REPLACE "\n" "\n " license "${license}")
  set(SORAK_LICENSE_TEXT " ${license}")
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  configure_file(packaging/copyright.in ${debian_dir}/copyright @ONLY)

  add_custom_command(OUTPUT ${debian_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
      -DOUTPUT=${debian_dir}/changelog.gz -DSOURCE_NAME=${PROJECT_NAME}
      -DMAINTAINER=${SORAK_PACKAGE_MAINTAINER} -DGZIP=${SORAK_GZIP}
      -P ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.cmake
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS ${debian_dir}/changelog.gz)

  foreach(package IN ITEMS tools:sorak dev:libd88reader-dev)
    string(REPLACE ":" ";" package "${package}")
    list(GET package 0 component)
    list(GET package 1 name)
    install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name}
      COMPONENT ${component}_deb EXCLUDE_FROM_ALL)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The sorak developers")
set(CPACK_PACKAGE_CONTACT "${SORAK_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One zip: the three programs, the page, README, LICENSE, CHANGELOG and the
  # manuals; nothing of the library.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL tools license changelog)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL tools tools_deb dev dev_deb)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME sorak)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/sorak.description CPACK_DEBIAN_TOOLS_DESCRIPTION)
  if(SORAK_WEB_PAGE)
    string(APPEND CPACK_DEBIAN_TOOLS_DESCRIPTION "\n\
/usr/share/sorak/sorak.html lists, cuts and puts back in a browser: one file\n\
that opens from disk, with no server, and sends the image nowhere.\n")
  endif()

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libd88reader-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  file(READ ${PROJECT_SOURCE_DIR}/packaging/libd88reader-dev.description
    CPACK_DEBIAN_DEV_DESCRIPTION)
  if(D88READER_SHARED)
    # A shared build adds the runtime library as a package of its own,
    # named after its SONAME.
    list(APPEND CPACK_COMPONENTS_ALL libs)
    set(CPACK_DEBIAN_LIBS_PACKAGE_NAME libd88reader${D88READER_SOVERSION})
    set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_LIBS_DESCRIPTION "D88 floppy disk image reader library\n\
The d88reader library reads D88 floppy disk images: it finds their disks,\n\
sectors by identifier and runs of sectors across tracks.")
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
      "libd88reader${D88READER_SOVERSION} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
      "libd88reader${D88READER_SOVERSION} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/image_reader)
  endif()
endif()
include(CPack)

cpack_add_component_group(tools)
cpack_add_component_group(dev)
cpack_add_component(tools GROUP tools)
cpack_add_component(tools_deb GROUP tools HIDDEN)
cpack_add_component(dev GROUP dev)
cpack_add_component(dev_deb GROUP dev HIDDEN)
cpack_add_component(license GROUP tools)
cpack_add_component(changelog GROUP tools)
if(D88READER_SHARED)
  cpack_add_component_group(libs)
  cpack_add_component(libs GROUP libs)
endif()
