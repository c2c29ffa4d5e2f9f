# The seconds the longest test programs took in one whole run of the sanitizer
# build on two cores (ctest -j4, a fresh clone's scripts/test.sh). CTest starts
# the costliest first when it has no timings of its own yet, as in CI's fresh
# clone: on two processors a long program started last would otherwise run on
# alone at the end. Refresh the figures from scripts/ci-times.sh when they move.
set(QV_TEST_COSTS
  qvlife_tests 218  p7410_main_tests 206  kzprint_tests 184  qvlife_restart_tests 153  qvactool_tests 118
  kzui_docevent_tests 109  qvlinst_tests 97  qvrinst_tests 95  qvezcore_tests 89  qvtoolbox_tests 83
  qvlangmon_print_tests 72  kzui_jobdialogs_tests 71  kzui_jobcontrols_tests 67  qvplat_tests 63
  qvinstaller_tests 58  qvstatprov_tests 55  kzrender_tests 53  qvdiscover_module_tests 48  p7410_main_walk_tests 47
  kzui_jobaccounting_tests 43  p7410_main_machine_tests 42  instdialogs_tests 42  kzui_jobforms_shipped_tests 39
  qvstatwin_tests 37  qvdiscover_link_tests 37  kzui_jobpages_tests 32  mediaprep_tests 28  qvsupplies_tests 28
  kzui_plugin_tests 27  kzui_jobforms_tests 25)

# qv_test_cost(<name>): the test program's cost, when it is one of the list.
function(qv_test_cost name)
  list(FIND QV_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET QV_TEST_COSTS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
