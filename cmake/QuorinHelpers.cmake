# quorin_add_test_dir(NAME DIR [LIBS ...]): one GoogleTest executable from every .cpp in DIR,
# registered with CTest test by test. Tests of the GUI share one display, so they run one at a time.
include(GoogleTest)
function(quorin_add_test_dir name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE quorin_testsupport ${ARGN})
  set(serial FALSE)
  if(name STREQUAL "test_gui" OR name STREQUAL "test_ui")
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
      WORKING_DIRECTORY ${QUORIN_BIN_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${name} ENVIRONMENT "QUORIN_PROGRAM_DIR=${QUORIN_BIN_DIR}" RUN_SERIAL ${serial})
endfunction()
