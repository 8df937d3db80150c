# The manual pages, written for scdoc in docs/man/NAME.SECTION.scd.
#
# tobrin_man_page(NAME SECTION) builds build/man/NAME.SECTION.gz (compressed
# as Debian wants it: gzip -9n) with the other targets, installs it into
# ${CMAKE_INSTALL_MANDIR}/manSECTION, and, with the tests, adds the test
# man.NAME.SECTION: man --warnings must have nothing to say about the page,
# and its SEE ALSO must name every other page of docs/man. Without scdoc no
# page is built, and CMake says so.
#
# Run as a script (cmake -P) it does one step of that:
#   -DSTEP=build -DSOURCE=x.scd -DOUTPUT=x.1.gz   scdoc, then gzip
#   -DSTEP=check -DPAGE=x.1.gz -DSOURCE=x.scd     man --warnings -l, SEE ALSO

if(CMAKE_SCRIPT_MODE_FILE)
  if(STEP STREQUAL "build")
    set(roff "${OUTPUT}.roff")
    execute_process(COMMAND "${SCDOC}" INPUT_FILE "${SOURCE}" OUTPUT_FILE "${roff}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "scdoc could not build ${SOURCE}")
    endif()
    execute_process(COMMAND gzip -9 -n -c "${roff}" OUTPUT_FILE "${OUTPUT}"
                    RESULT_VARIABLE status)
    file(REMOVE "${roff}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
    endif()
  elseif(STEP STREQUAL "check")
    # A width of its own, so that the check does not depend on the terminal.
    set(ENV{MANWIDTH} 80)
    execute_process(COMMAND man --warnings -l "${PAGE}" OUTPUT_QUIET
                    ERROR_VARIABLE warnings RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "man --warnings on ${PAGE} (status ${status}):\n${warnings}")
    endif()
    # SEE ALSO as plain ASCII, each paragraph on one line.
    set(ENV{MANWIDTH} 1000)
    set(ENV{LC_ALL} C)
    execute_process(COMMAND man -l "${PAGE}" OUTPUT_VARIABLE text ERROR_QUIET)
    string(REGEX MATCH "\nSEE ALSO\n[ ]*([^\n]*)" see_also "${text}")
    set(see_also "${CMAKE_MATCH_1}")
    # Pages by the names they are referred to: docs/man/x.1.scd is x(1).
    get_filename_component(folder "${SOURCE}" DIRECTORY)
    file(GLOB sources "${folder}/*.scd")
    string(REGEX REPLACE "^.*/(.*)\\.([0-9])\\.scd$" "\\1(\\2)" own "${SOURCE}")
    foreach(other IN LISTS sources)
      string(REGEX REPLACE "^.*/(.*)\\.([0-9])\\.scd$" "\\1(\\2)" other "${other}")
      string(FIND "${see_also}" "${other}" at)
      if(NOT other STREQUAL own AND at EQUAL -1)
        message(FATAL_ERROR "the SEE ALSO of ${own} does not name ${other}: '${see_also}'")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "man.cmake: unknown STEP '${STEP}'")
  endif()
  return()
endif()

include(GNUInstallDirs)
find_program(TOBRIN_SCDOC scdoc)
find_program(TOBRIN_MAN man)
if(NOT TOBRIN_SCDOC)
  message(STATUS "scdoc not found: building no manual pages")
endif()
if(TOBRIN_SCDOC AND NOT TARGET man_pages)
  add_custom_target(man_pages ALL)
endif()

function(tobrin_man_page name section)
  if(NOT TOBRIN_SCDOC)
    return()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${name}.${section}.scd)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.${section}.gz)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DSTEP=build -DSCDOC=${TOBRIN_SCDOC} -DSOURCE=${source}
            -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/man.cmake
    COMMENT "Building the manual page ${name}(${section})"
    VERBATIM)
  add_custom_target(man_${name}.${section} DEPENDS ${page})
  add_dependencies(man_pages man_${name}.${section})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  if(TOBRIN_BUILD_TESTS AND TOBRIN_MAN)
    add_test(NAME man.${name}.${section}
             COMMAND ${CMAKE_COMMAND} -DSTEP=check -DPAGE=${page} -DSOURCE=${source}
                     -P ${PROJECT_SOURCE_DIR}/cmake/man.cmake)
  endif()
endfunction()
