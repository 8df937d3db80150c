# The version banner's build stamp: the date and time the banner's source is
# compiled, in UTC. It is compiled again whenever any source of the program
# changes, so the stamp is the time the program was last built. With SOURCE_DATE_EPOCH set at configure time the stamp is
# that moment instead, so that two builds of one commit give the same banner.

function(tobrin_stamp_banner source)
  set(defs "")
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    # CMake's TIMESTAMP follows SOURCE_DATE_EPOCH; the day is space-padded as
    # the compiler's __DATE__ pads it.
    string(TIMESTAMP month "%b" UTC)
    string(TIMESTAMP day "%d" UTC)
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP time "%H:%M:%S" UTC)
    string(REGEX REPLACE "^0" " " day "${day}")
    list(APPEND defs "TOBRIN_BUILD_DATE=\"${month} ${day} ${year}\""
                     "TOBRIN_BUILD_TIME=\"${time}\"")
  endif()
  file(GLOB_RECURSE program_sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  list(REMOVE_ITEM program_sources ${PROJECT_SOURCE_DIR}/${source})
  set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS "${defs}"
                              OBJECT_DEPENDS "${program_sources}")
  # Otherwise the stamp is the compiler's __DATE__ and __TIME__, which follow
  # the compiler's local time zone: compile that file in UTC.
  set(launcher ${CMAKE_COMMAND} -E env TZ=UTC0 ${CMAKE_CXX_COMPILER_LAUNCHER})
  # The launcher is a target property, so the banner gets a target of its own.
  add_library(tobrin_banner OBJECT ${source})
  target_include_directories(tobrin_banner PRIVATE ${PROJECT_SOURCE_DIR}/src ${TOBRIN_GENERATED_DIR})
  target_link_libraries(tobrin_banner PRIVATE tobrin_warnings)
  set_target_properties(tobrin_banner PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  target_sources(tobrin_core PRIVATE $<TARGET_OBJECTS:tobrin_banner>)
endfunction()
