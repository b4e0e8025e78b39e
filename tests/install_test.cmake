# Installs the build into a fresh prefix, checks what landed there, and
# builds and runs a tiny program against the installed reader package.
# Run with -DBUILD_DIR= -DSOURCE_DIR= -DWORK_DIR= -DIMAGE=
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file bin/sorak bin/d88info share/man/man1/sorak.1 share/man/man1/d88info.1
    include/d88reader/d88_image.h)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/install_consumer" -B "${WORK_DIR}/build"
    "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer" "${IMAGE}")
if(NOT last_output STREQUAL "disks 3\n")
  message(FATAL_ERROR "consumer printed '${last_output}'")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
