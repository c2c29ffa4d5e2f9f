# qv_add_resources(<target> <script.rc> [DEPENDS <files>...] [INCLUDE_DIRS <dirs>...])
#
# Compiles a resource script with the resource compiler qvrc (tools/qvrc) at
# build time and embeds the result in <target> (a module or a program) as its
# resource directory, which FindResourceW, LoadStringW and the other resource
# functions read. One script per target; it may #include others.
#
# The script's folder and INCLUDE_DIRS are searched for #include files and
# for the files the script names (pictures, icons, raw data). Those files
# are tracked as dependencies automatically; DEPENDS adds files that the
# script reaches in ways the compiler cannot see (e.g. a generated header).
# A fault in the script fails the build with "file:line: error: ...".

# The compiler is a host program of this build, made before the first script
# needs it: the top-level CMakeLists.txt includes this file once, before any
# folder.
include_guard(GLOBAL)
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tools/qvrc ${CMAKE_BINARY_DIR}/tools/qvrc)

function(qv_add_resources target script)
  cmake_parse_arguments(ARG "" "" "DEPENDS;INCLUDE_DIRS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qv_add_resources: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(done ${target} QV_RESOURCE_SCRIPT)
  if(done)
    message(FATAL_ERROR "qv_add_resources: ${target} already has the resource script ${done}; "
                        "#include further scripts from that one")
  endif()
  get_filename_component(rc ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES QV_RESOURCE_SCRIPT ${rc})
  get_filename_component(stem ${rc} NAME_WE)
  get_filename_component(rcDir ${rc} DIRECTORY)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_resources.cpp)
  set(includes -I ${rcDir})
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND includes -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND qvrc ${includes} --depfile ${out}.d -o ${out} ${rc}
    DEPENDS qvrc ${rc} ${ARG_DEPENDS}
    DEPFILE ${out}.d
    COMMENT "Compiling the resources of ${target} (${stem}.rc)"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  # The rule also reaches a target made in another folder.
  add_custom_target(${target}_resources DEPENDS ${out})
  add_dependencies(${target} ${target}_resources)
  # A program exports nothing by default; the layer finds the directory of
  # the program (a null module) through its dynamic symbols.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=QvResourceDirectory")
  endif()
endfunction()
