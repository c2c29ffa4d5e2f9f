# The library graph of the whole build, stated by the targets' links and
# checked twice:
#
# - at configure time (qv_check_library_graph, called once at the end of the
#   top-level CMakeLists.txt): the links between the project's libraries form
#   no cycle. CMake itself lets static libraries link each other in a circle;
#   this build does not.
# - at test time (the CTest test "library_graph", cmake/QvLibraryGraphCheck.cmake):
#   every link goes down the layer ranks (below), or stays inside its own
#   component; no library offers headers of a folder outside its own; every
#   quoted #include of every target's sources and headers names a header of
#   the target itself, of a library it links (directly or through others), or
#   a file no library owns (the system's); no file includes a fixture of
#   another folder's tests/ (shared fixtures are testing/ libraries) or the
#   private headers (an internal/ folder) of another library's folder; and no
#   source folder holds a .cpp file that no target builds.
#
# A library owns the headers in the folders of its sources and below its
# public include folders. Programs and test programs own none. A target may
# also include the header of a module it loads at run time (add_dependencies
# on a shared library or module).
#
# Layer ranks. Every target has the rank and the component of the deepest
# folder of this table that holds its CMakeLists.txt; "<folder>/*" makes each
# folder below it a component of its own. A target links only targets of a
# lower rank or of its own component: a link up the ranks, or sideways into
# another component of the same rank, fails. Test programs, their fixture
# modules and child programs, and the testing libraries (a "_testing" name,
# or sources only in tests/ or testing/ folders) may link anything; only
# tools link a testing library. A folder missing from the table fails too.
set(QV_GRAPH_RANKS
  platform=10                     # the stand-in for Windows, its modules and core drivers
  framework=20 snmp=20 appkit=20  # the driver framework, the SNMP library, the class framework
  skin=21                         # the skinned controls, on appkit
  jobticket=25                    # job tickets, on the framework
  status/registry=25              # the registry tree the status programs share with the language monitor
  status/qvsrm=25                 # the status manager module the status programs and the monitor load
  render=30 ui=30 langmon=30 status=30 data=30  # driver plug-ins, monitor, status programs, resource modules
  connect=35                      # the printer connection the programs share
  install=35                      # the driver-install library (and install/ez, the start-up tool core), below the programs
  updater=38                      # the updater core, on the printer connection and the driver install
  programs/*=40                   # each deliverable, program or module, its own component
  tools/settings=45               # the settings through the data manager, which the tools share
  tools/*=50                      # tools and hosts
  tools/p7410-main=55             # the main job, which drives the other tools
  tools/qvlife=55)                # the suite's life, which plays the package over the other tools

# Every target of `dir` and of the folders below it.
function(_qv_graph_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _qv_graph_collect(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets among a target's link items ($<LINK_ONLY:x> counts as x; other
# generator expressions and plain library names are not targets).
function(_qv_graph_links target out)
  get_target_property(type ${target} TYPE)
  set(items)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND items ${iface})
  endif()
  set(links)
  foreach(item ${items})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(TARGET ${item})
      get_target_property(real ${item} ALIASED_TARGET)
      if(real)
        set(item ${real})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported AND NOT item STREQUAL target)
        list(APPEND links ${item})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# The rank and component of a target (see QV_GRAPH_RANKS); an empty rank
# for a folder the table does not place.
function(_qv_graph_place target rank_out component_out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(rank "")
  set(component "${rel}")
  set(bestLen -1)
  foreach(entry ${QV_GRAPH_RANKS})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 r)
    set(each FALSE)
    if(folder MATCHES "/\\*$")
      string(REGEX REPLACE "/\\*$" "" folder "${folder}")
      set(each TRUE)
    endif()
    string(FIND "${rel}/" "${folder}/" at)
    string(LENGTH "${folder}" len)
    if(at EQUAL 0 AND len GREATER bestLen)
      set(bestLen ${len})
      set(rank ${r})
      set(component ${folder})
      if(each AND NOT rel STREQUAL folder)
        string(LENGTH "${folder}/" skip)
        string(SUBSTRING "${rel}" ${skip} -1 below)
        string(REGEX REPLACE "/.*$" "" below "${below}")
        set(component ${folder}/${below})
      endif()
    endif()
  endforeach()
  set(${rank_out} "${rank}" PARENT_SCOPE)
  set(${component_out} "${component}" PARENT_SCOPE)
endfunction()

# Whether a target is on the tests' side: a test program (qv_add_test marks
# it), a testing library, or a target whose folder or every source lies in
# a tests/ or testing/ folder.
function(_qv_graph_is_test target out)
  get_target_property(marked ${target} QV_TEST)
  if(marked OR target MATCHES "_testing$")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  if("/${rel}/" MATCHES "/(tests|testing)/")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(sources)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(sources ${target} SOURCES)
  endif()
  get_target_property(more ${target} INTERFACE_SOURCES)
  if(more)
    list(APPEND sources ${more})
  endif()
  set(any FALSE)
  set(all TRUE)
  foreach(s ${sources})
    if(s MATCHES "\\$<" OR NOT s)
      continue()
    endif()
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
    string(FIND "${s}" "${PROJECT_SOURCE_DIR}/" inside)
    if(NOT inside EQUAL 0)
      continue()  # generated
    endif()
    file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${s})
    set(any TRUE)
    if(NOT "/${r}" MATCHES "/(tests|testing)/")
      set(all FALSE)
    endif()
  endforeach()
  if(any AND all)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(qv_check_library_graph)
  _qv_graph_collect(${PROJECT_SOURCE_DIR} all)
  set(targets)
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    # A fuzz target compiles the parser's own sources into itself, with their
    # headers, to instrument only them; it is checked as the sources' library.
    get_target_property(fuzzer ${t} QV_FUZZ_TARGET)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$"
       AND NOT imported AND NOT fuzzer)
      list(APPEND targets ${t})
      _qv_graph_links(${t} links_${t})
    endif()
  endforeach()

  # No cycle: a depth-first walk that meets a target still on its path.
  set(done)
  foreach(start ${targets})
    if(start IN_LIST done)
      continue()
    endif()
    set(path ${start})
    set(next_${start} ${links_${start}})
    while(path)
      list(GET path -1 top)
      if(next_${top})
        list(POP_FRONT next_${top} child)
        if(child IN_LIST path)
          list(FIND path ${child} at)
          list(SUBLIST path ${at} -1 circle)
          list(APPEND circle ${child})
          list(JOIN circle " -> " shown)
          message(FATAL_ERROR "The library graph has a cycle: ${shown}. Move the code that one of them "
                              "takes from the other to the library that owns it (docs/architecture.md).")
        elseif(NOT child IN_LIST done AND DEFINED links_${child})
          list(APPEND path ${child})
          set(next_${child} ${links_${child}})
        endif()
      else()
        list(POP_BACK path)
        list(APPEND done ${top})
      endif()
    endwhile()
  endforeach()

  # The ranks: every link goes down, or stays in its component.
  set(link_failures)
  foreach(t ${targets})
    _qv_graph_place(${t} rank_${t} component_${t})
    _qv_graph_is_test(${t} test_${t})
  endforeach()
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(test_${t})
      continue()
    endif()
    if(rank_${t} STREQUAL "")
      list(APPEND link_failures "${t} (${rel}/): no layer rank for its folder (add the folder to QV_GRAPH_RANKS)")
      continue()
    endif()
    foreach(l ${links_${t}})
      if(NOT DEFINED rank_${l} OR rank_${l} STREQUAL "" OR component_${l} STREQUAL component_${t})
        continue()
      endif()
      if(test_${l})
        if(rank_${t} LESS 50)
          list(APPEND link_failures "${t} (${component_${t}}) links the testing library ${l}, which only tests and tools link")
        endif()
      elseif(rank_${l} GREATER rank_${t})
        list(APPEND link_failures "${t} (${component_${t}}, rank ${rank_${t}}) links upward to ${l} (${component_${l}}, rank ${rank_${l}})")
      elseif(rank_${l} EQUAL rank_${t})
        list(APPEND link_failures "${t} (${component_${t}}) links sideways into ${l} of ${component_${l}}, of the same rank ${rank_${t}}")
      endif()
    endforeach()
    # A library offers the headers of its own folder only.
    get_target_property(public ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(public)
      foreach(d ${public})
        string(FIND "${d}/" "${PROJECT_SOURCE_DIR}/" inside)
        string(FIND "${d}/" "${dir}/" own)
        if(inside EQUAL 0 AND NOT own EQUAL 0 AND NOT d MATCHES "\\$<")
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${d})
          list(APPEND link_failures "${t} (${rel}/) offers the headers of ${shown}/, a folder not its own")
        endif()
      endforeach()
    endif()
  endforeach()

  # The manifest for the include check: per target its files, its header
  # folders (libraries only) and everything it links, transitively.
  set(manifest "# Written by cmake/QvLibraryGraph.cmake at configure time.\n")
  string(APPEND manifest "set(QV_GRAPH_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  string(APPEND manifest "set(QV_GRAPH_TARGETS \"${targets}\")\n")
  string(REPLACE "\"" "'" escaped "${link_failures}")
  string(APPEND manifest "set(QV_GRAPH_LINK_FAILURES \"${escaped}\")\n")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    set(files)
    set(roots)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${t} SOURCES)
      foreach(s ${sources})
        if(s MATCHES "\\$<")
          continue()
        endif()
        get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
        string(FIND "${s}" "${PROJECT_SOURCE_DIR}/" inside)
        string(FIND "${s}" "${PROJECT_BINARY_DIR}/" generated)
        if(inside EQUAL 0 AND NOT generated EQUAL 0)
          list(APPEND files ${s})
          if(NOT type STREQUAL "EXECUTABLE")
            get_filename_component(d ${s} DIRECTORY)
            list(APPEND roots ${d})
          endif()
        endif()
      endforeach()
    endif()
    if(NOT type STREQUAL "EXECUTABLE")
      get_target_property(public ${t} INTERFACE_INCLUDE_DIRECTORIES)
      if(public)
        foreach(d ${public})
          string(FIND "${d}" "${PROJECT_SOURCE_DIR}/" inside)
          if(inside EQUAL 0 AND NOT d MATCHES "\\$<")
            list(APPEND roots ${d})
          endif()
        endforeach()
      endif()
    endif()
    list(REMOVE_DUPLICATES roots)
    # Everything reachable through the links.
    set(reach ${links_${t}})
    set(i 0)
    list(LENGTH reach n)
    while(i LESS n)
      list(GET reach ${i} r)
      foreach(l ${links_${r}})
        if(NOT l IN_LIST reach AND NOT l STREQUAL t)
          list(APPEND reach ${l})
        endif()
      endforeach()
      list(LENGTH reach n)
      math(EXPR i "${i} + 1")
    endwhile()
    # A module that the target loads at run time (an added dependency, not a
    # link) may be included for its interface header.
    get_target_property(loaded ${t} MANUALLY_ADDED_DEPENDENCIES)
    if(loaded)
      foreach(m ${loaded})
        get_target_property(mtype ${m} TYPE)
        if(mtype MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT m IN_LIST reach)
          list(APPEND reach ${m})
        endif()
      endforeach()
    endif()
    # The folders it compiles with, where the include check looks as the
    # compiler does.
    set(searched)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(dirs ${t} INCLUDE_DIRECTORIES)
      foreach(d ${dirs})
        string(FIND "${d}/" "${PROJECT_SOURCE_DIR}/" inside)
        if(inside EQUAL 0 AND NOT d MATCHES "\\$<")
          list(APPEND searched ${d})
        endif()
      endforeach()
    endif()
    string(APPEND manifest "set(QV_GRAPH_${t}_TYPE \"${type}\")\n")
    string(APPEND manifest "set(QV_GRAPH_${t}_SEARCHED \"${searched}\")\n")
    string(APPEND manifest "set(QV_GRAPH_${t}_FILES \"${files}\")\n")
    string(APPEND manifest "set(QV_GRAPH_${t}_ROOTS \"${roots}\")\n")
    string(APPEND manifest "set(QV_GRAPH_${t}_REACH \"${reach}\")\n")
  endforeach()
  set(out ${PROJECT_BINARY_DIR}/library_graph.cmake)
  file(WRITE ${out}.new "${manifest}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
  add_test(NAME library_graph
           COMMAND ${CMAKE_COMMAND} -DMANIFEST=${out} -P ${PROJECT_SOURCE_DIR}/cmake/QvLibraryGraphCheck.cmake)
endfunction()
