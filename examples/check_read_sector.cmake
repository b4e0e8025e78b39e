# Runs read_sector on the sample image and checks every line it prints: the
# disk list, the sector's line, and its 256 bytes in hex, which must be the
# bytes the image holds at the offset the example gives.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(image ${WORK_DIR}/sample.d88)
execute_process(COMMAND ${EMULATOR} ${MAKE_SAMPLE} ${image} 2 RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_sample_image failed: ${status}")
endif()

function(run expected_status)
  execute_process(COMMAND ${EMULATOR} ${EXAMPLE} ${ARGN} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "read_sector ${ARGN}: status ${status}, not ${expected_status}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Disk 1, cylinder 39 head 1 (track 79), sector 7.
run(0 ${image} 1 79 39 1 7 1)
# 0x2B0 + 79 tracks of 16 sectors of 16 + 256 bytes + 6 sectors: inside disk 1.
math(EXPR disk_size "688 + 160 * 16 * 272")
math(EXPR offset "${disk_size} + 688 + (79 * 16 + 6) * 272 + 16")
file(READ ${image} hex OFFSET ${offset} LIMIT 256 HEX)
set(dump "")
foreach(line RANGE 0 15)
  math(EXPR at "${line} * 16")
  math(EXPR from "${line} * 32")
  string(SUBSTRING "${hex}" ${from} 32 bytes)
  string(REGEX REPLACE "(..)" " \\1" bytes "${bytes}")
  math(EXPR at "${at}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${at}" 2 -1 at)
  string(LENGTH "${at}" length)
  while(length LESS 4)
    set(at "0${at}")
    string(LENGTH "${at}" length)
  endwhile()
  string(APPEND dump "${at} ${bytes}\n")
endforeach()
set(expected "disk 0: \"SAMPLE\", ${disk_size} bytes at offset 0
disk 1: \"SAMPLE\", ${disk_size} bytes at offset ${disk_size}
sector 39/1/7/1 of track 79: 256 of 256 bytes at offset ${offset}, status 0x00
${dump}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "read_sector printed:\n${out}\nexpected:\n${expected}")
endif()

# Failures are told from the return values and the reader's error.
run(1 ${image} 0 79 39 1 17 1)
if(NOT err STREQUAL "read_sector: no such sector\n")
  message(FATAL_ERROR "for a missing sector: ${err}")
endif()
run(1 ${WORK_DIR}/missing.d88)
if(NOT err MATCHES "^read_sector: .*missing.d88: .+\n$")
  message(FATAL_ERROR "for a missing image: ${err}")
endif()
