# The seconds the longest test programs took in one whole run of the sanitizer
# build (ctest -j8 on the 8-core development machine). CTest starts
# the costliest first when it has no timings of its own yet, as in CI's fresh
# clone: on two processors a long program started last would otherwise run on
# alone at the end. Refresh the figures from scripts/ci-times.sh when they move.
set(QV_TEST_COSTS
  kzprint_tests 77  qvtoolbox_tests 76  qvactool_tests 58  qvplat_tests 48  qvstatprov_tests 45
  p7410_main_tests 40  kzui_jobdialogs_tests 39  kzrender_tests 34  kzui_jobcontrols_tests 33
  kzui_docevent_tests 32  qvlangmon_print_tests 31  kzui_plugin_tests 26  kzui_jobpages_tests 24
  kzui_jobforms_tests 24  qvstatwin_tests 18  kzui_controls_tests 17  qvsnmp_api_tests 16
  p7410_main_machine_tests 16  kzui_favorites_ui_tests 15  kzui_jobaccounting_tests 14
  kzfw_forms_forms_tests 12  p7410_main_document_tests 12)

# qv_test_cost(<name>): the test program's cost, when it is one of the list.
function(qv_test_cost name)
  list(FIND QV_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET QV_TEST_COSTS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
