# Puts the installation medium together and packs it: the setup launcher
# with its pictures, inst.json naming the built version, the installer as
# system/setup and the program package as system/kzrqj.tgz.
# Needs BIN (the build's program folder), PACKAGE (the program package),
# VERSION and OUT (the medium's folder; the archive goes beside it).
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/system")
file(COPY "${BIN}/QJSetup" "${BIN}/setup_r100.res" "${BIN}/base.jpg" DESTINATION "${OUT}")
file(WRITE "${OUT}/inst.json" "\"${VERSION}\"\n")
file(COPY_FILE "${BIN}/kzrqj_setup" "${OUT}/system/setup")
file(CHMOD "${OUT}/system/setup" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${PACKAGE}" "${OUT}/system/kzrqj.tgz")
get_filename_component(parent "${OUT}" DIRECTORY)
get_filename_component(name "${OUT}" NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf "${name}.tar.gz" "${name}" WORKING_DIRECTORY "${parent}"
                RESULT_VARIABLE packed)
if(NOT packed EQUAL 0)
  message(FATAL_ERROR "cannot pack the medium ${OUT}")
endif()
message(STATUS "Medium: ${OUT} (and ${OUT}.tar.gz)")
