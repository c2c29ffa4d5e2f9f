# The seconds the longest test programs took in one whole run of the sanitizer
# build (ctest -j8 on the 8-core development machine under load). CTest starts
# the costliest first when it has no timings of its own yet, as in CI's fresh
# clone: on two processors a long program started last would otherwise run on
# alone at the end. Refresh the figures from scripts/ci-times.sh when they move.
set(QV_TEST_COSTS
  qvplat_tests 148  kzui_jobdialogs_tests 106  kzrender_tests 105  p7410_main_tests 96
  qvtoolbox_tests 85  kzui_jobforms_tests 84  kzui_plugin_tests 75  kzprint_tests 74
  kzui_controls_tests 66  qvactool_tests 62  qvstatprov_tests 52  p7410_main_machine_tests 45
  qvlangmon_print_tests 39  kzui_jobpages_tests 35  kzfw_forms_forms_tests 32
  p7410_main_document_tests 30  kzui_docevent_tests 27  qvstatwin_tests 26)

# qv_test_cost(<name>): the test program's cost, when it is one of the list.
function(qv_test_cost name)
  list(FIND QV_TEST_COSTS ${name} at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET QV_TEST_COSTS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
