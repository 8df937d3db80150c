# Checks the shape of the built tobrin.exe with objdump: a GUI program (no
# console window), with version information (and the copyright line in it),
# a manifest and an icon, that imports only DLLs every Windows has; with
# STRIPPED, without symbols or debugging sections. Without static linking it
# would import libstdc++-6.dll and friends and fail to start elsewhere. With
# CONSOLE, a console program (tobrin-filter.exe), whose resources are not
# looked at.
#   cmake -DOBJDUMP=... -DEXE=... -DCOPYRIGHT=... [-DSTRIPPED=1] -P check_exe.cmake
#   cmake -DOBJDUMP=... -DEXE=... -DCONSOLE=1 [-DSTRIPPED=1] -P check_exe.cmake

set(allowed KERNEL32.dll USER32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${EXE} failed: ${rc}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(NOT names)
  message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(entry IN LISTS names)
  string(REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  message(STATUS "imports ${dll}")
  list(FIND allowed "${dll}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is not a system DLL")
  endif()
endforeach()

if(CONSOLE)
  if(NOT dump MATCHES "Subsystem[ \t]+00000003")
    message(FATAL_ERROR "${EXE} is not a console program")
  endif()
elseif(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE} is not a GUI program")
endif()
if(NOT CONSOLE)
  # Resource types 3 (RT_ICON), 14 (RT_GROUP_ICON), 16 (RT_VERSION) and 24
  # (RT_MANIFEST): entries of the type table, which objdump indents by three
  # spaces (names by five, languages by seven).
  foreach(type 000003 00000e 000010 000018)
    if(NOT dump MATCHES "\n[0-9a-f]+   Entry: ID: 0x${type},")
      message(FATAL_ERROR "${EXE} lacks the resource of type 0x${type}")
    endif()
  endforeach()
  # The icon group is number 1, the one Explorer shows: the first name of the
  # name table under its type.
  if(NOT dump MATCHES "\n[0-9a-f]+   Entry: ID: 0x00000e,[^\n]*\n[^\n]*Name Table[^\n]*\n[0-9a-f]+     Entry: ID: 0x000001,")
    message(FATAL_ERROR "${EXE}'s icon group is not number 1")
  endif()
  # Its images: 16, 24, 32, 48 and 256 pixels.
  string(REGEX MATCH "\n[0-9a-f]+   Entry: ID: 0x000003,.*\n[0-9a-f]+   Entry: ID: 0x00000e," icons "${dump}")
  string(REGEX MATCHALL "\n[0-9a-f]+     Entry: ID: " images "${icons}")
  list(LENGTH images count)
  if(NOT count EQUAL 5)
    message(FATAL_ERROR "${EXE} holds ${count} icon images, expected 5")
  endif()

  # The version information's strings are UTF-16; only these two are read (a
  # bracket in another would join list entries).
  file(STRINGS ${EXE} strings ENCODING UTF-16LE REGEX "^(LegalCopyright|Copyright .*)$")
  list(FIND strings "LegalCopyright" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}'s version information has no LegalCopyright")
  endif()
  math(EXPR at "${at} + 1")
  list(GET strings ${at} copyright)
  if(NOT copyright STREQUAL COPYRIGHT)
    message(FATAL_ERROR "${EXE}'s LegalCopyright is \"${copyright}\", expected \"${COPYRIGHT}\"")
  endif()
endif()

if(STRIPPED)
  execute_process(COMMAND ${OBJDUMP} -h ${EXE} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -h ${EXE} failed: ${rc}")
  endif()
  if(sections MATCHES " (\\.debug[_a-z]*) ")
    message(FATAL_ERROR "${EXE} carries the debugging section ${CMAKE_MATCH_1}")
  endif()
  # (the file header's IMAGE_FILE_LOCAL_SYMS_STRIPPED, as objdump names it)
  if(NOT dump MATCHES "\n[ \t]*symbols stripped\n")
    message(FATAL_ERROR "${EXE} carries a symbol table")
  endif()
  message(STATUS "no symbols, no debugging sections")
endif()
