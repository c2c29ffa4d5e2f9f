# qv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per folder's tests; every test gets the data,
# source and output folders through the environment (cmake/qv_test_main.cpp).
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/qv_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR_VALUE="${CMAKE_SOURCE_DIR}"
    QV_DATA_DIR_VALUE="${CMAKE_SOURCE_DIR}/data"
    QV_MODULE_PATH_VALUE="${QV_OUTPUT_DIR}"
    QV_TEST_BIN_DIR_VALUE="${CMAKE_BINARY_DIR}/tests")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# qv_add_module(<name> <sources...>): a shared object loaded by "name.dll";
# built without the lib prefix so the loader maps the name one to one.
function(qv_add_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
endfunction()
