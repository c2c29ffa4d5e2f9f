# The test of the library-graph check (ctest library_graph_check): the check
# passes over the fixture project with a downward link and fails, naming the
# fault, on each other case.
#   cmake -DQV_CMAKE_DIR=<cmake folder> -DWORK=<scratch folder> -P run.cmake
cmake_minimum_required(VERSION 3.25)
set(cases
  "down=library graph: [0-9]+ targets"
  "up=fx_platform .platform, rank 10. links upward to fx_framework .framework, rank 20."
  "sideways=fx_framework .framework. links sideways into fx_snmp of snmp"
  "testing=fx_framework .framework. links the testing library fx_platform_testing"
  "foreign=fx_snmp .snmp/. offers the headers of framework/"
  "fixture=snmp/tests/uses_fixture.cpp: includes .fixture.h., a fixture of framework/tests/"
  "private=platform/src/c/uses_private.cpp: includes .a/internal/p.h., a private header of platform/src/a/")
file(REMOVE_RECURSE ${WORK})
set(failures)
foreach(c ${cases})
  string(FIND "${c}" "=" at)
  string(SUBSTRING "${c}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${c}" ${at} -1 expected)
  # One build folder for every case: the compiler is found once.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${QV_CMAKE_DIR}/graph_fixture -B ${WORK} -DQV_CMAKE_DIR=${QV_CMAKE_DIR}
                          -DQV_GRAPH_CASE=${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(APPEND failures "${name}: the fixture does not configure: ${err}")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${WORK}/library_graph.cmake
                          -P ${QV_CMAKE_DIR}/QvLibraryGraphCheck.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(name STREQUAL "down" AND NOT rc EQUAL 0)
    list(APPEND failures "${name}: the check fails on a sound graph: ${said}")
  elseif(NOT name STREQUAL "down" AND rc EQUAL 0)
    list(APPEND failures "${name}: the check passes")
  elseif(NOT said MATCHES "${expected}")
    list(APPEND failures "${name}: the check does not say \"${expected}\": ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  list(JOIN failures "\n  " shown)
  message(FATAL_ERROR "library graph check:\n  ${shown}")
endif()
message(STATUS "library graph check: every case as expected")
