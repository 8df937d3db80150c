# Checks the shape of the built tobrin.exe with objdump -p: a GUI program
# (no console window), with version information and a manifest, that imports
# only DLLs every Windows has. Without static linking it would import
# libstdc++-6.dll and friends and fail to start elsewhere.
#   cmake -DOBJDUMP=... -DEXE=... -P check_exe.cmake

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

if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE} is not a GUI program")
endif()
# Resource types 16 (RT_VERSION) and 24 (RT_MANIFEST): entries of the type
# table, which objdump indents by three spaces (names by five, languages by
# seven).
foreach(type 000010 000018)
  if(NOT dump MATCHES "\n[0-9a-f]+   Entry: ID: 0x${type},")
    message(FATAL_ERROR "${EXE} lacks the resource of type 0x${type}")
  endif()
endforeach()
