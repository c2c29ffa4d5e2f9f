# Batched compiling of the test programs (CMake's unity builds). The files of
# a test program compile eight to one compiler run, so the headers they share
# (the test framework, the platform's windows.h, the feature model's headers)
# are read, and their templates made, once per batch instead of once per file:
# test files were two thirds of a whole build's CPU time, and a batch costs
# little more than its largest file. An incremental build recompiles the batch
# of a changed file; QV_UNITY=OFF compiles every file on its own (for an
# editor's index, or to find a missing include that a batch neighbour hides).
# The product's own libraries compile file by file: their files keep many
# file-local helpers of the same names, and a batch would merge them.
include_guard(GLOBAL)

option(QV_UNITY "Compile the files of each test program in batches" ON)
# The fuzz build compiles file by file (it builds no test program).
if(QV_UNITY AND NOT QV_FUZZ)
  set(QV_UNITY_ENABLED ON)
else()
  set(QV_UNITY_ENABLED OFF)
endif()
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# Files that compile alone: in a batch their file-local names meet a
# neighbour's (a helper or constant of the same name in an anonymous
# namespace), or they include the host's socket headers beside the
# platform's winsock2.h. Paths relative to the source tree.
set(QV_UNITY_ALONE
  framework/constraint/tests/cst_followup_test.cpp
  framework/constraint/tests/cst_rules_test.cpp
  framework/constraint/tests/cst_terms_test.cpp
  framework/description/tests/dxdaccess_test.cpp
  framework/feature/tests/papersize_lists_test.cpp
  framework/feature/tests/papersize_write_test.cpp
  jobticket/tests/maker_test.cpp
  jobticket/tests/pdev_accessors_test.cpp
  platform/testing/lsan_suppressions.cpp
  platform/tests/compstui_test.cpp
  platform/tests/controls_test.cpp
  platform/tests/dialog_test.cpp
  platform/tests/menu_test.cpp
  platform/tests/pipe_test.cpp
  platform/tests/process_test.cpp
  platform/tests/propsheet_test.cpp
  platform/tests/spool_test.cpp
  platform/tests/winsock_test.cpp
  render/tests/devicedata_test.cpp
  render/tests/devicefont_test.cpp
  render/tests/escape_test.cpp
  render/tests/jobdata_test.cpp
  render/tests/jobframe_test.cpp
  render/tests/pageplacement_test.cpp
  render/tests/papergeometry_test.cpp
  skin/tests/markup_test.cpp
  snmp/net/tests/address_test.cpp
  snmp/net/tests/transport_test.cpp
)

# qv_unity_alone_apply(): marks QV_UNITY_ALONE in every directory of the
# build (a source's properties are seen only by the targets of the directory
# that sets them); called once, after the last add_subdirectory.
function(qv_unity_alone_apply)
  if(NOT QV_UNITY_ENABLED)
    return()
  endif()
  set(files ${QV_UNITY_ALONE})
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    set_source_files_properties(${files} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
  endwhile()
endfunction()
