# Makes the release's documents in Windows' plain text (CR LF line ends):
# README.txt, from the section of docs/windows.md between the markers
# "<!-- README.txt begins -->" and "<!-- README.txt ends -->" with the
# Markdown taken out, LICENSE.txt, from LICENSE, and the sample settings
# tobrin.ini, from SETTINGS.
#
#   cmake -DPAGE=docs/windows.md -DLICENSE=LICENSE -DSETTINGS=tobrin.ini -DOUT=DIR -DVERSION=V
#         -DHOME_PAGE=URL -P documents.cmake

file(READ ${PAGE} page)
string(FIND "${page}" "<!-- README.txt begins -->\n" first)
string(FIND "${page}" "<!-- README.txt ends -->" last)
if(first EQUAL -1 OR last EQUAL -1 OR last LESS first)
  message(FATAL_ERROR "${PAGE} lacks the markers of README.txt's section")
endif()
math(EXPR first "${first} + 27")
math(EXPR length "${last} - ${first}")
string(SUBSTRING "${page}" ${first} ${length} section)

# Line by line (not as a CMake list, which brackets would join): headings
# underlined, code blocks indented, pictures left out.
set(text "tobrin ${VERSION} for Windows\n${HOME_PAGE}\n\n")
set(in_code OFF)
while(NOT section STREQUAL "")
  string(FIND "${section}" "\n" end)
  if(end EQUAL -1)
    set(line "${section}")
    set(section "")
  else()
    string(SUBSTRING "${section}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${section}" ${end} -1 section)
  endif()
  if(line MATCHES "^```")
    if(in_code)
      set(in_code OFF)
    else()
      set(in_code ON)
    endif()
    continue()
  endif()
  if(in_code)
    string(APPEND text "    ${line}\n")
    continue()
  endif()
  if(line MATCHES "^!\\[")
    continue()
  endif()
  # Links keep their text (and a web address, in brackets); emphasis and
  # code marks go.
  string(REGEX REPLACE "\\[([^]]*)\\]\\((https?:[^)]*)\\)" "\\1 (\\2)" line "${line}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" line "${line}")
  string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\1" line "${line}")
  string(REGEX REPLACE "\\*([^* ][^*]*)\\*" "\\1" line "${line}")
  # (and those that run over a line end)
  string(REGEX REPLACE "(^|[ (])\\*([^ *])" "\\1\\2" line "${line}")
  string(REGEX REPLACE "([^ *])\\*([ .,;:)]|$)" "\\1\\2" line "${line}")
  string(REPLACE "`" "" line "${line}")
  if(line MATCHES "^#+ (.*)$")
    set(heading "${CMAKE_MATCH_1}")
    string(LENGTH "${heading}" n)
    string(REPEAT "=" ${n} rule)
    string(APPEND text "${heading}\n${rule}\n")
    continue()
  endif()
  string(APPEND text "${line}\n")
endwhile()
string(REGEX REPLACE "\n\n+$" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT}/README.txt "${text}")

# A file's text with CR LF line ends, whatever it had.
function(windows_text in out)
  file(READ ${in} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${out} "${text}")
endfunction()
windows_text(${LICENSE} ${OUT}/LICENSE.txt)
windows_text(${SETTINGS} ${OUT}/tobrin.ini)
