# Run by cpack before it packs (CPACK_PRE_BUILD_SCRIPTS): puts the Debian
# copyright file and changelog that debian_files.cmake made into the
# package's documentation folder, where the copyright file stands for
# LICENSE; adds the lintian overrides; and strips the .comment and .note
# sections from the programs, as Debian's own packaging does.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_TOBRIN_DOCDIR})
if(NOT IS_DIRECTORY ${doc})
  message(FATAL_ERROR "no documentation folder ${doc} to add the Debian files to")
endif()
set(permissions FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY ${CPACK_TOBRIN_DEBIAN_DIR}/copyright ${CPACK_TOBRIN_DEBIAN_DIR}/changelog.Debian.gz
     DESTINATION ${doc} ${permissions})
file(REMOVE ${doc}/LICENSE)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
configure_file(${CPACK_TOBRIN_SOURCE_DIR}/packaging/debian/lintian-overrides
               ${root}/share/lintian/overrides/tobrin COPYONLY)
file(CHMOD ${root}/share/lintian/overrides/tobrin ${permissions})

file(GLOB programs ${root}/${CPACK_TOBRIN_BINDIR}/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_TOBRIN_STRIP} --remove-section=.comment
                          --remove-section=.note ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()
