# Which way includes may run, checked on the sources themselves:
# - the system code (src/shell, src/sound, src/puzzle, src/state) sees the layer
#   through its public headers alone, src/platform/*.h, never the core's or the
#   desktop part's own;
# - conversion (src/conversion) is reached through conversion/conversion.h alone,
#   by the shell and the companion above it, and by nothing below it;
# - conversion itself includes neither the shell, the companion nor the desktop part.
# Included by CMakeLists.txt, it scans at configure time and has every build scan
# again once one of those files has changed; run with -P (SOURCE_DIR, STAMP) it is
# that build step.

set(BRINDLOX_LAYERED_DIRS src/shell src/sound src/puzzle src/state src/conversion src/cli src/platform)

# Each rule: the folders it holds for, the includes refused there, the one kind
# of those let through ("-" for none), and why.
set(_inc "^[ \t]*#[ \t]*include[ \t]*[<\"]")
set(BRINDLOX_LAYER_RULES
  "src/shell|src/sound|src/puzzle|src/state"
  "${_inc}([^>\"]*/)?platform/(core|desktop)/" "-"
  "may include only the layer's public headers (src/platform/*.h), not its core or desktop part"
  "src/shell|src/cli"
  "${_inc}conversion/" "conversion/conversion\\.h[>\"]"
  "may reach conversion only through conversion/conversion.h"
  "src/sound|src/puzzle|src/state|src/platform"
  "${_inc}(conversion|cli|shell)/" "-"
  "lies below conversion, the companion and the shell, and may include none of them"
  "src/conversion"
  "${_inc}(cli/|shell/|platform/desktop/|Q[A-Za-z]*>|Qt)" "-"
  "lies below the shell and the companion and sees no display")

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
  set(rules ${BRINDLOX_LAYER_RULES})
  list(LENGTH rules count)
  foreach(file ${files})
    file(RELATIVE_PATH name ${source_dir} ${file})
    set(i 0)
    while(i LESS count)
      list(GET rules ${i} dirs)
      math(EXPR j "${i} + 1")
      list(GET rules ${j} pattern)
      math(EXPR j "${i} + 2")
      list(GET rules ${j} allowed)
      math(EXPR j "${i} + 3")
      list(GET rules ${j} why)
      math(EXPR i "${i} + 4")
      if(NOT name MATCHES "^(${dirs})/")
        continue()
      endif()
      file(STRINGS ${file} lines REGEX "${pattern}")
      foreach(line ${lines})
        string(STRIP "${line}" line)
        if(NOT allowed STREQUAL "-" AND line MATCHES "${allowed}")
          continue()
        endif()
        list(APPEND found "${name}: ${line} (${why})")
      endforeach()
    endwhile()
  endforeach()
  if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Includes must run down the layers:\n  ${text}")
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
  COMMENT "Checking that includes run down the layers"
  VERBATIM)
add_custom_target(brindlox_layering DEPENDS ${CMAKE_BINARY_DIR}/layering.stamp)
