# Makes an installable manual page from its source: the version on its title
# line set to the project's, then either compressed for man (MODE gzip) or
# rendered as plain text for systems without man (MODE text).
# Run with -DINPUT= -DOUTPUT= -DVERSION= -DMODE=gzip|text and -DGZIP= (gzip)
# or -DRENDERER= (text: groff or mandoc; empty installs the source as it is).
cmake_minimum_required(VERSION 3.21)

file(READ "${INPUT}" page)
# The title line's fourth field (the source) names the version the page
# describes, whatever the page's source says there.
string(REGEX REPLACE "(\\.TH [^ \n]+ [^ \n]+ \"[^\"\n]*\" )\"[^\"\n]*\"" "\\1\"sorak ${VERSION}\""
  page "${page}")
get_filename_component(dir "${OUTPUT}" DIRECTORY)
get_filename_component(name "${INPUT}" NAME)
set(source "${dir}/${name}")
file(WRITE "${source}" "${page}")

if(MODE STREQUAL "gzip")
  # -n: no name or time stamp in the header, the same file on every build.
  execute_process(COMMAND "${GZIP}" -9n -c "${source}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}: ${rc}")
  endif()
elseif(MODE STREQUAL "text")
  if(NOT RENDERER)
    file(WRITE "${OUTPUT}" "${page}")
    return()
  endif()
  get_filename_component(tool "${RENDERER}" NAME_WE)
  if(tool STREQUAL "mandoc")
    set(command "${RENDERER}" -T ascii "${source}")
  else()
    # grotty without escape sequences or overstriking: plain characters only.
    set(command "${RENDERER}" -man -T ascii -P-c -P-b -P-u -P-o "${source}")
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE text RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "${tool} could not render ${INPUT} (${rc}): ${err}")
  endif()
  # Overstruck bold and underline (mandoc's ASCII output) as plain letters.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  file(WRITE "${OUTPUT}" "${text}")
else()
  message(FATAL_ERROR "MODE must be gzip or text")
endif()
