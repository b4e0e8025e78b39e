# Builds a small program against an installed reader twice, with
# find_package(d88reader) and with pkg-config, runs both on the sample image
# and compares what they read with sorak's DRIVER.
#
# Either -DBUILD_DIR= (installs that build into a fresh prefix first and
# checks what landed there) or -DPREFIX= (a prefix that is already there, such
# as /usr of an unpacked package; with -DSYSROOT= the root it was unpacked
# into, for pkg-config). Also: -DSOURCE_DIR= -DWORK_DIR= -DLIBDIR= (relative
# to the prefix) -DMAKE_SAMPLE= -DCXX= -DVERSION=, optionally -DSORAK= (else
# the installed one) and -DPKG_CONFIG= (without it, only find_package).
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

if(BUILD_DIR)
  set(PREFIX "${WORK_DIR}/prefix")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  foreach(file bin/sorak bin/d88info include/d88reader/d88_image.h include/d88reader/version.h
      include/d88reader/export.h ${LIBDIR}/cmake/d88reader/d88readerConfig.cmake
      ${LIBDIR}/cmake/d88reader/d88readerConfigVersion.cmake ${LIBDIR}/pkgconfig/d88reader.pc
      share/doc/sorak/README.md share/doc/sorak/LICENSE share/doc/sorak/CHANGELOG.md)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  foreach(page sorak d88info)
    if(NOT EXISTS "${PREFIX}/share/man/man1/${page}.1.gz"
        AND NOT EXISTS "${PREFIX}/share/man/man1/${page}.1")
      message(FATAL_ERROR "not installed: the manual page of ${page}")
    endif()
  endforeach()
  # The Debian files belong to the packages only.
  if(EXISTS "${PREFIX}/share/doc/sorak/copyright")
    message(FATAL_ERROR "a plain install holds the Debian copyright file")
  endif()
endif()
if(NOT SORAK)
  set(SORAK "${PREFIX}/bin/sorak")
endif()
# Installed programs carry no run path: a shared reader in a prefix that the
# system does not search is found through the library path.
set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")

# The sample image, and sorak's DRIVER from it.
set(image "${WORK_DIR}/sample.d88")
run("${MAKE_SAMPLE}" "${image}")
file(MAKE_DIRECTORY "${WORK_DIR}/sorak-run")
execute_process(COMMAND "${SORAK}" "${image}" WORKING_DIRECTORY "${WORK_DIR}/sorak-run"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS "${WORK_DIR}/sorak-run/DRIVER")
  message(FATAL_ERROR "sorak on the sample: status ${rc}")
endif()
file(SHA256 "${WORK_DIR}/sorak-run/DRIVER" want)

function(check_consumer program)
  run("${program}" "${image}" "${WORK_DIR}/driver.bin")
  if(NOT last_output STREQUAL "d88reader ${VERSION}\ndisks 1\n")
    message(FATAL_ERROR "${program} printed '${last_output}'")
  endif()
  file(SHA256 "${WORK_DIR}/driver.bin" got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${program} read other bytes than sorak's DRIVER")
  endif()
  file(REMOVE "${WORK_DIR}/driver.bin")
endfunction()

# find_package(d88reader VERSION EXACT)
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/install_consumer" -B "${WORK_DIR}/cmake-build"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DD88READER_EXPECTED_VERSION=${VERSION}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
check_consumer("${WORK_DIR}/cmake-build/consumer")

# pkg-config, as a Makefile would use it: only this package's .pc files.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  if(SYSROOT)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${SYSROOT}")
  endif()
  run("${PKG_CONFIG}" --modversion d88reader)
  string(STRIP "${last_output}" pc_version)
  if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "d88reader.pc gives version '${pc_version}'")
  endif()
  run("${PKG_CONFIG}" --cflags --libs d88reader)
  separate_arguments(flags UNIX_COMMAND "${last_output}")
  run("${CXX}" -std=c++17 "${SOURCE_DIR}/tests/install_consumer/main.cpp" ${flags}
    -o "${WORK_DIR}/consumer-pc")
  check_consumer("${WORK_DIR}/consumer-pc")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
