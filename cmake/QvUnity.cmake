# Batched compiling (CMake's unity builds). The files of a target compile
# eight to one compiler run, so the headers they share (the test framework,
# the platform's windows.h, the feature model's headers) are read, and their
# templates made, once per batch instead of once per file; a batch costs
# little more than its largest file. Test programs, libraries, modules and
# programs alike. An incremental build recompiles the batch of a changed
# file; QV_UNITY=OFF compiles every file on its own (for an editor's index,
# or to find a missing include that a batch neighbour hides).
include_guard(GLOBAL)

option(QV_UNITY "Compile the files of each target in batches" ON)
if(QV_UNITY)
  set(QV_UNITY_ENABLED ON)
else()
  set(QV_UNITY_ENABLED OFF)
endif()
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
set(CMAKE_UNITY_BUILD ${QV_UNITY_ENABLED})
# In a batch every file but the batch's own source counts as a header to GCC,
# which then warns of each class that holds a type of its file's anonymous
# namespace; within one file that is what the namespace is for.
if(QV_UNITY_ENABLED AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# Files that compile alone: in a batch their file-local names meet a
# neighbour's (a helper or constant of the same name in an anonymous
# namespace), they include the host's socket headers beside the platform's
# winsock2.h, or they define a macro before their first include that the
# headers must see (QVSNMP_API, QV_WINSOCK_NO_NAME_MACROS). Paths relative to
# the source tree.
set(QV_UNITY_ALONE
  # The settings-session opener includes the installed-queue fixture's headers,
  # which the model's mock beside it in a batch would make a minute's compile.
  framework/devicemodel/testing/ui_session.cpp
  # The device-model manager's mock is most of its batch's minute: alone, the
  # model's other doubles compile beside it instead of after it.
  framework/datamgr/testing/MockDeviceModelMgr.cpp
  framework/feature/DerivedPaperSizeFeatures.cpp
  framework/feature/PaperSizeFeatures.cpp
  framework/feature/PerfectBindingFeatures.cpp
  framework/platform/LocalAddress.cpp
  platform/modules/iphlpapi/if_host.cpp
  platform/modules/iphlpapi/iphlpapi.cpp
  platform/modules/ws2_32/ws2_32.cpp
  platform/modules/ws2_32/ws_host.cpp
  platform/modules/wsock32/wsock32.cpp
  platform/src/comctl/tooltip.cpp
  platform/src/comctl/treeview.cpp
  platform/src/comctl/updown.cpp
  platform/src/gdi/gdi_dib.cpp
  platform/src/gdi/gdi_draw.cpp
  platform/src/gdi/gdi_objects.cpp
  platform/src/gdi/gdi_palette.cpp
  platform/src/kernel/modules.cpp
  platform/src/kernel/pipes.cpp
  platform/src/ole/rpc.cpp
  platform/src/registry/registry_ansi.cpp
  platform/src/spool/spool_drivers.cpp
  platform/src/spool/spool_forms.cpp
  platform/src/spool/spool_jobs.cpp
  platform/src/spool/spool_lprmon.cpp
  platform/src/spool/spool_monitors.cpp
  platform/src/spool/spool_print.cpp
  platform/src/spool/spool_printers.cpp
  platform/src/user/display.cpp
  platform/src/user/menus.cpp
  platform/src/user/user_defproc.cpp
  platform/src/user/user_dialog.cpp
  platform/src/user/user_draw.cpp
  platform/src/user/user_message.cpp
  platform/src/user/user_shared.cpp
  platform/src/x11/x11_display.cpp
  platform/testing/lsan_suppressions.cpp
  platform/tests/compstui_test.cpp
  platform/tests/controls_test.cpp
  platform/tests/dialog_test.cpp
  platform/tests/menu_test.cpp
  platform/tests/pipe_test.cpp
  platform/tests/process_test.cpp
  platform/tests/propsheet_test.cpp
  platform/tests/spool_test.cpp
  platform/tests/wifi_test.cpp
  platform/tests/winsock_test.cpp
  programs/qvactool/src/core/PjlJob.cpp
  programs/qvtoolbox/src/ui/UiResources.cpp
  render/plugin/JobData.cpp
  render/tests/devicedata_test.cpp
  render/tests/devicefont_test.cpp
  render/tests/escape_test.cpp
  render/tests/jobdata_test.cpp
  render/tests/jobframe_test.cpp
  render/tests/pageplacement_test.cpp
  render/tests/papergeometry_test.cpp
  skin/tests/markup_test.cpp
  snmp/api/PSWExports.cpp
  snmp/net/PmcCrypt.cpp
  snmp/net/PmcNetSnmp.cpp
  snmp/net/tests/address_test.cpp
  snmp/net/tests/transport_test.cpp
  snmp/net/v3RequestSession.cpp
  ui/controls/CtrlBase.cpp
  ui/controls/EditBoxes.cpp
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
