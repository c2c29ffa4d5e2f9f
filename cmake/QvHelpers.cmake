# Every test program compiles with one precompiled header (the test framework
# and the platform's windows.h, which every test file includes), made once by
# qv_test_pch_host and reused by each test target; test code builds without
# optimisation, whatever the build type (only the code under test is
# optimised). A test target whose flags differ from the host's falls back to
# the plain headers, which -Winvalid-pch reports.
set(QV_TEST_DEFINITIONS
  QV_SOURCE_DIR_VALUE="${CMAKE_SOURCE_DIR}"
  QV_DATA_DIR_VALUE="${CMAKE_SOURCE_DIR}/data"
  QV_MODULE_PATH_VALUE="${QV_OUTPUT_DIR}"
  QV_TEST_BIN_DIR_VALUE="${CMAKE_BINARY_DIR}/tests")
set(QV_TEST_OPTIONS -O0 -Winvalid-pch)
# In the sanitizer build the tests and their doubles are checked by
# AddressSanitizer; UndefinedBehaviorSanitizer checks the suite's own code.
# Its checks over GoogleTest's and GoogleMock's templates doubled their
# compile time and find nothing of the code under test.
if(QV_SANITIZE)
  list(APPEND QV_TEST_OPTIONS -fno-sanitize=undefined)
endif()

add_executable(qv_test_pch_host ${PROJECT_SOURCE_DIR}/cmake/qv_test_main.cpp)
target_link_libraries(qv_test_pch_host PRIVATE GTest::gmock GTest::gtest Threads::Threads)
target_include_directories(qv_test_pch_host PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
target_compile_definitions(qv_test_pch_host PRIVATE ${QV_TEST_DEFINITIONS})
target_compile_options(qv_test_pch_host PRIVATE ${QV_TEST_OPTIONS})
target_precompile_headers(qv_test_pch_host PRIVATE
  <gmock/gmock.h> <gtest/gtest.h> <windows.h>
  <algorithm> <filesystem> <functional> <map> <memory> <set> <string> <string_view> <vector>)
set_target_properties(qv_test_pch_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests QV_TEST TRUE)

# qv_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One GoogleTest executable per folder's tests; every test gets the data,
# source and output folders through the environment (cmake/qv_test_main.cpp).
function(qv_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/qv_test_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_compile_definitions(${name} PRIVATE ${QV_TEST_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${QV_TEST_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM qv_test_pch_host)
  # QV_TEST: the library graph's ranks let a test program link anything.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests QV_TEST TRUE)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  # One CTest entry per program: its tests share the program's one-time
  # fixtures (an installed machine, a running agent), and no program is
  # started once per test.
  add_test(NAME ${name} COMMAND ${name})
  # Windows stay headless in tests run from a desktop: the X display's own
  # tests name the display they start.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
  qv_test_cost(${name})
  if(QV_SANITIZE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
                 "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
endfunction()

# qv_add_module(<name> <sources...>): a shared object loaded by "name.dll";
# built without the lib prefix so the loader maps the name one to one.
function(qv_add_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  # Only the sanitizer build needs it; it sits in a folder of its own, since
  # the library graph's check refuses a folder whose .cpp files some build
  # leaves unbuilt.
  if(QV_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitize/qv_module_tls.cpp)
  endif()
endfunction()

# qv_add_program(<name> [LIBS <targets>...] [RESOURCES <script.rc>])
# A program of programs/<name>/, called from that folder's CMakeLists.txt:
# every .cpp file of src/ (found anew at each build, so a new file needs no
# CMake edit), linked with LIBS and qvplat, and the program's resources
# (res/<name>.rc unless RESOURCES names another script) compiled into it
# with qv_add_resources.
function(qv_add_program name)
  cmake_parse_arguments(ARG "" "RESOURCES" "LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qv_add_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "qv_add_program(${name}): no .cpp file in ${CMAKE_CURRENT_SOURCE_DIR}/src")
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qvplat)
  # A program of a sanitizer build, started by a test or by hand, ends as the
  # tests do: without the font library's known leftovers reported as its own
  # leaks (an exit code the program did not choose).
  if(QV_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/testing/lsan_suppressions.cpp)
  endif()
  if(NOT ARG_RESOURCES AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/res/${name}.rc)
    set(ARG_RESOURCES res/${name}.rc)
  endif()
  if(ARG_RESOURCES)
    qv_add_resources(${name} ${ARG_RESOURCES} INCLUDE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endfunction()
