# The seconds the longest test programs took in one whole run of the sanitizer
# build (ctest -j10 on the 8-core development machine). CTest starts
# the costliest first when it has no timings of its own yet, as in CI's fresh
# clone: on two processors a long program started last would otherwise run on
# alone at the end. Refresh the figures from scripts/ci-times.sh when they move.
set(QV_TEST_COSTS
  qvlife_tests 200  qvlife_restart_tests 40  qvactool_tests 117  kzprint_tests 94  qvtoolbox_tests 93  qvplat_tests 63  qvstatprov_tests 58
  kzui_jobdialogs_tests 49  p7410_main_tests 48  kzui_docevent_tests 47  kzrender_tests 46  qvstatwin_tests 46
  kzui_jobcontrols_tests 45  kzui_jobpages_tests 38  qvlangmon_print_tests 36  kzui_spdialogs_tests 33
  kzui_jobforms_tests 32  kzui_plugin_tests 32  p7410_main_machine_tests 28  kzui_controls_tests 27
  kzui_favorites_ui_tests 25  kzui_jobaccounting_tests 24  qvsnmp_api_tests 23  qvprnlist_tests 19
  kzfw_forms_forms_tests 19  p7410_main_document_tests 18)

# qv_test_cost(<name>): the test program's cost, when it is one of the list.
function(qv_test_cost name)
  list(FIND QV_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET QV_TEST_COSTS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
