# Run by CPack after it has staged the files of a package: marks the program folder as installed by
# the package manager (file "PACKAGED" naming the package format), so the program leaves software
# updates to the package manager.
set(folder "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_QUORIN_PROGRAM_DIR}")
if(NOT EXISTS "${folder}/VERSION")
  message(FATAL_ERROR "QuorinDebMarker: no program folder at ${folder}")
endif()
file(WRITE "${folder}/PACKAGED" "deb\n")
