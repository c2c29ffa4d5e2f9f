# qv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per folder's tests; every test gets the data and
# source folders through the environment so fixtures can find shipped files.
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QV_DATA_DIR=${CMAKE_SOURCE_DIR}/data;QV_MODULE_PATH=${QV_OUTPUT_DIR};QV_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests")
endfunction()

# qv_add_module(<name> <sources...>): a shared object loaded by "name.dll";
# built without the lib prefix so the loader maps the name one to one.
function(qv_add_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
endfunction()
