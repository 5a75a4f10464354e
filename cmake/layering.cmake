# The system code (src/shell, src/sound, src/puzzle, src/state) sees the layer
# through its public headers alone, src/platform/*.h: an include of the core's or
# the desktop part's own headers is refused.  Included by CMakeLists.txt, it scans
# at configure time and has every build scan again once one of those files has
# changed; run with -P (SOURCE_DIR, STAMP) it is that build step.

set(BRINDLOX_LAYERED_DIRS src/shell src/sound src/puzzle src/state)

function(brindlox_layered_files source_dir out)
  set(globs "")
  foreach(dir ${BRINDLOX_LAYERED_DIRS})
    list(APPEND globs ${source_dir}/${dir}/*.cpp ${source_dir}/${dir}/*.h)
  endforeach()
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE files ${globs})
  else()
    # A header added later is then found without a configure by hand.
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(brindlox_check_layering source_dir)
  brindlox_layered_files(${source_dir} files)
  set(found "")
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?platform/(core|desktop)/")
    file(RELATIVE_PATH name ${source_dir} ${file})
    foreach(line ${lines})
      string(STRIP "${line}" line)
      list(APPEND found "${name}: ${line}")
    endforeach()
  endforeach()
  if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "The shell, sound, puzzle and state code may include only the layer's "
                        "public headers (src/platform/*.h), not its core or desktop part:\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  brindlox_check_layering(${SOURCE_DIR})
  file(TOUCH ${STAMP})
  return()
endif()

brindlox_check_layering(${CMAKE_CURRENT_SOURCE_DIR})
brindlox_layered_files(${CMAKE_CURRENT_SOURCE_DIR} BRINDLOX_LAYERED_FILES)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layering.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DSTAMP=${CMAKE_BINARY_DIR}/layering.stamp
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${BRINDLOX_LAYERED_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Checking that the system code includes only the layer's public headers"
  VERBATIM)
add_custom_target(brindlox_layering DEPENDS ${CMAKE_BINARY_DIR}/layering.stamp)
