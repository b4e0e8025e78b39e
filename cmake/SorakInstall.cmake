# What `cmake --install` puts where, in components that the packages take:
#   tools      the three programs, their manual pages, README, and the page
#              sorak.html when SORAK_WEB_PAGE names it
#   dev        the reader's library, headers, CMake package, pkg-config file
#   libs       the shared reader library (only with BUILD_SHARED_LIBS)
#   license, changelog   LICENSE and CHANGELOG.md (a Debian package carries
#              them as copyright and changelog.gz instead)
#   tools_deb, dev_deb   those Debian files, for the packages only

install(TARGETS sorak d88info d88make RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# The manual pages, with the project's version on their title lines: gzip -9n
# compressed for man, or as plain text on Windows, which has no man (rendered
# with groff or mandoc where either is there, else the sources as they are).
set(sorak_manuals ${PROJECT_SOURCE_DIR}/programs/sorak/sorak.1 ${PROJECT_SOURCE_DIR}/programs/d88info/d88info.1
  ${PROJECT_SOURCE_DIR}/programs/d88make/d88make.1)
set(sorak_manual_outputs "")
find_program(SORAK_GZIP gzip)
find_program(SORAK_MAN_RENDERER NAMES groff mandoc)
mark_as_advanced(SORAK_GZIP SORAK_MAN_RENDERER)
foreach(page IN LISTS sorak_manuals)
  get_filename_component(name ${page} NAME_WE)
  if(WIN32)
    if(SORAK_MAN_RENDERER)
      set(out ${PROJECT_BINARY_DIR}/manuals/${name}.txt)
    else()
      set(out ${PROJECT_BINARY_DIR}/manuals/${name}.1)
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${page} -DOUTPUT=${out} -DVERSION=${PROJECT_VERSION}
        -DMODE=text -DRENDERER=${SORAK_MAN_RENDERER} -P ${PROJECT_SOURCE_DIR}/packaging/manual.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/packaging/manual.cmake VERBATIM)
    install(FILES ${out} DESTINATION . COMPONENT tools)
  elseif(SORAK_GZIP)
    set(out ${PROJECT_BINARY_DIR}/manuals/${name}.1.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${page} -DOUTPUT=${out} -DVERSION=${PROJECT_VERSION}
        -DMODE=gzip -DGZIP=${SORAK_GZIP} -P ${PROJECT_SOURCE_DIR}/packaging/manual.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/packaging/manual.cmake VERBATIM)
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  else()
    set(out ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
  list(APPEND sorak_manual_outputs ${out})
endforeach()
add_custom_target(manuals ALL DEPENDS ${sorak_manual_outputs})

# The page is made by the web build, not this one: taken as it is from where
# SORAK_WEB_PAGE says, beside the programs on Windows, in share/sorak/
# elsewhere.
if(SORAK_WEB_PAGE)
  if(NOT EXISTS "${SORAK_WEB_PAGE}" OR IS_DIRECTORY "${SORAK_WEB_PAGE}")
    message(FATAL_ERROR "SORAK_WEB_PAGE: no file ${SORAK_WEB_PAGE}; make it first with the web build "
      "(emcmake cmake -S . -B build-web && cmake --build build-web --target web)")
  endif()
  if(WIN32)
    set(sorak_page_dir ${CMAKE_INSTALL_BINDIR})
  else()
    set(sorak_page_dir ${CMAKE_INSTALL_DATADIR}/sorak)
  endif()
  install(FILES ${SORAK_WEB_PAGE} DESTINATION ${sorak_page_dir} RENAME sorak.html COMPONENT tools)
  message(STATUS "The browser page: ${SORAK_WEB_PAGE}, installed as ${sorak_page_dir}/sorak.html")
else()
  message(STATUS "No browser page given (SORAK_WEB_PAGE): installed and packaged without sorak.html")
endif()

if(WIN32)
  install(FILES README.md DESTINATION . COMPONENT tools)
  install(FILES LICENSE DESTINATION . COMPONENT license)
  install(FILES CHANGELOG.md DESTINATION . COMPONENT changelog)
else()
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT changelog)
endif()

# The reader: find_package(d88reader), target d88reader::d88reader.
include(CMakePackageConfigHelpers)
install(TARGETS d88reader EXPORT d88readerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs)
install(EXPORT d88readerTargets NAMESPACE d88reader::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88reader COMPONENT dev)
configure_package_config_file(cmake/d88readerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/d88readerConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88reader)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/d88readerConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/d88readerConfig.cmake
  ${PROJECT_BINARY_DIR}/d88readerConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/d88reader COMPONENT dev)

# d88reader.pc, for builds that use pkg-config. Its prefix is only known at
# install time (a package installs to /usr whatever the build was configured
# for), so a script run by the install writes it.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(pc_libdir "${pc_LIBDIR}")
set(pc_includedir "${pc_INCLUDEDIR}")
if(D88READER_SHARED)
  set(pc_cflags " -DD88READER_SHARED")
else()
  set(pc_cflags "")
endif()
set(pc_template ${PROJECT_SOURCE_DIR}/packaging/d88reader.pc.in)
set(pc_output ${PROJECT_BINARY_DIR}/pkgconfig/d88reader.pc)
configure_file(cmake/d88reader-pc.cmake.in ${PROJECT_BINARY_DIR}/d88reader-pc.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/d88reader-pc.cmake COMPONENT dev)
install(FILES ${pc_output} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
