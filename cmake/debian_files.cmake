# The Debian package's own documentation files, made at configure time in
# build/debian/: the changelog (changelog.Debian.gz), from CHANGELOG.md, and
# the copyright file in Debian's machine-readable format, from LICENSE.
#
# CHANGELOG.md has one section per version, newest first, headed
# "## VERSION - YYYY-MM-DD", each change a "- " item continued on lines
# indented by two spaces. The newest version must be the project's.

function(tobrin_debian_files contact revision)
  set(out ${PROJECT_BINARY_DIR}/debian)
  file(MAKE_DIRECTORY ${out})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
               ${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in)

  # Lines as a list: semicolons stand aside as another byte meanwhile.
  string(ASCII 1 semicolon)
  file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md text)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  # Sakamoto's offsets for the day of the week, one per month.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(changelog "")
  set(entry "")
  set(trailer "")
  set(first "")
  set(lineno 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    if(line MATCHES "^## ([0-9][^ ]*) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      if(first STREQUAL "")
        set(first ${version})
      endif()
      math(EXPR m "${month} - 1")
      list(GET months ${m} monthname)
      list(GET offsets ${m} offset)
      set(y ${year})
      if(month LESS 3)
        math(EXPR y "${y} - 1")
      endif()
      math(EXPR w "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
      list(GET weekdays ${w} weekday)
      if(day LESS 10)
        set(day "0${day}")
      endif()
      string(APPEND changelog "${entry}${trailer}")
      set(entry "tobrin (${version}-${revision}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${contact}  ${weekday}, ${day} ${monthname} ${year} 00:00:00 +0000\n\n")
    elseif(NOT entry STREQUAL "" AND line MATCHES "^- (.+)$")
      string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    elseif(NOT entry STREQUAL "" AND line MATCHES "^  (.+)$")
      string(APPEND entry "    ${CMAKE_MATCH_1}\n")
    elseif(NOT entry STREQUAL "" AND NOT line STREQUAL "")
      message(FATAL_ERROR "CHANGELOG.md:${lineno}: neither a \"- \" item nor its continuation")
    endif()
  endforeach()
  string(APPEND changelog "${entry}${trailer}")
  if(NOT first STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest version is '${first}', the project's ${PROJECT_VERSION}")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
  string(REPLACE "${semicolon}" ";" changelog "${changelog}")
  file(WRITE ${out}/changelog.Debian "${changelog}")
  execute_process(COMMAND gzip -9 -n -f ${out}/changelog.Debian RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${out}/changelog.Debian")
  endif()

  # The licence as a copyright file's License paragraph: the text after the
  # copyright line, each line indented by a space, empty lines as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^.*Copyright \\(c\\)[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(TOBRIN_LICENSE_TEXT " ${license}")
  set(TOBRIN_CONTACT "${contact}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${out}/copyright @ONLY)
endfunction()
