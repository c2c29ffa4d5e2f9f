# The fuzz build (QV_FUZZ=ON, clang only): a tree of its own, build-fuzz,
# where the libFuzzer targets of the <folder>/fuzz/ directories drive the
# parsers of outside input (docs/fuzz.md). scripts/fuzz.sh configures it and
# builds the target qv_fuzzers, which pulls in only the libraries the
# targets link.
#
# Only the libraries that hold the parsers are instrumented (coverage for the
# fuzzer, AddressSanitizer and UndefinedBehaviorSanitizer): each fuzz/ folder
# names them with qv_fuzz_instrument. Everything else (the platform layer
# around them, the resource compiler the build runs) compiles plain at -O0:
# the full instrumentation costs about four times the compile time and finds
# nothing in code that only carries the parsers' calls. Every program and
# module links the sanitizer runtimes, so an instrumented library may sit in
# any of them.
include_guard(GLOBAL)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++ (scripts/fuzz.sh does)")
endif()
if(QV_SANITIZE)
  # Inside the sanitizer build (scripts/test.sh): every library already
  # carries both sanitizers, so the parser libraries only add the fuzzer's
  # coverage, and the fuzz targets cost their own few files instead of a
  # second build of everything they link. The tests that link those
  # libraries run the coverage callbacks as the sanitizer runtime's no-ops.
  set(QV_FUZZ_INSTRUMENTATION -fsanitize=fuzzer-no-link)
else()
  foreach(lang C CXX)
    foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
      set(CMAKE_${lang}_FLAGS_${config} "-O0")
    endforeach()
  endforeach()
  set(QV_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_link_options(${QV_FUZZ_SANITIZERS})
  set(QV_FUZZ_INSTRUMENTATION -O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=fuzzer-no-link
                              ${QV_FUZZ_SANITIZERS})
endif()

add_custom_target(qv_fuzzers)
# The targets whose libraries cost more to build than CI's fuzz step may
# spend (the renderer's, over the whole feature model).
add_custom_target(qv_fuzzers_heavy)
set(QV_FUZZ_MANIFEST ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
file(WRITE ${QV_FUZZ_MANIFEST} "")

# qv_fuzz_instrument(<targets>...): the parser libraries a fuzz target drives.
function(qv_fuzz_instrument)
  foreach(t ${ARGN})
    get_target_property(done ${t} QV_FUZZ_INSTRUMENTED)
    if(NOT done)
      target_compile_options(${t} PRIVATE ${QV_FUZZ_INSTRUMENTATION})
      set_target_properties(${t} PROPERTIES QV_FUZZ_INSTRUMENTED TRUE)
    endif()
  endforeach()
endfunction()

# qv_fuzz_instrument_sources(<target> <files>...): only these sources of a
# large library (the platform layer's wings), given relative to the source tree.
function(qv_fuzz_instrument_sources target)
  set(files ${ARGN})
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS
                              "${QV_FUZZ_INSTRUMENTATION}")
endfunction()

# qv_add_fuzzer(<name> [HEAVY] SOURCES <files>... [LIBS <targets>...] [INSTRUMENT <targets>...]
#               [DEPENDS <targets>...] [SEEDS <files>...] [CORPUS <target>]
#               [EXPORTS <symbols>...])
# One libFuzzer program, build-fuzz/fuzz/<name>. Its seed corpus is
# fuzz/corpus/<name>/ with the shipped files SEEDS names (relative to the
# source tree: the description, the device data), its dictionary, where the
# format has keywords, fuzz/<name>.dict, beside the CMakeLists.txt that names
# it; INSTRUMENT names the libraries whose code it reaches; DEPENDS the
# modules it loads; CORPUS takes another target's seed corpus and dictionary;
# EXPORTS names symbols of the program that the layer looks up at run time;
# HEAVY puts it in qv_fuzzers_heavy instead of qv_fuzzers.
function(qv_add_fuzzer name)
  cmake_parse_arguments(ARG "HEAVY" "CORPUS" "SOURCES;LIBS;INSTRUMENT;DEPENDS;SEEDS;EXPORTS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "qv_add_fuzzer(${name}): SOURCES <files>... [LIBS ...] [INSTRUMENT ...] [DEPENDS ...]")
  endif()
  set(corpusName ${name})
  if(ARG_CORPUS)
    set(corpusName ${ARG_CORPUS})
  endif()
  set(seeds)
  foreach(s ${ARG_SEEDS})
    file(GLOB found ${PROJECT_SOURCE_DIR}/${s})
    if(NOT found)
      message(FATAL_ERROR "qv_add_fuzzer(${name}): the seed ${s} names no file")
    endif()
    list(APPEND seeds ${found})
  endforeach()
  if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpusName} AND NOT seeds)
    message(FATAL_ERROR "qv_add_fuzzer(${name}): no seed corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpusName}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  target_compile_options(${name} PRIVATE ${QV_FUZZ_INSTRUMENTATION})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_compile_definitions(${name} PRIVATE QV_DATA_DIR_VALUE="${PROJECT_SOURCE_DIR}/data"
                                             QV_MODULE_PATH_VALUE="${QV_OUTPUT_DIR}")
  # QV_TEST: like a test program, a fuzz target may link any library.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz QV_TEST TRUE
                                           QV_FUZZ_TARGET TRUE)
  if(ARG_INSTRUMENT)
    qv_fuzz_instrument(${ARG_INSTRUMENT})
  endif()
  foreach(symbol ${ARG_EXPORTS})
    target_link_options(${name} PRIVATE "LINKER:--export-dynamic-symbol=${symbol}")
  endforeach()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  if(ARG_HEAVY)
    add_dependencies(qv_fuzzers_heavy ${name})
    set(weight heavy)
  else()
    add_dependencies(qv_fuzzers ${name})
    set(weight light)
  endif()
  set(dict "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${corpusName}.dict)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${corpusName}.dict)
  endif()
  # name|program|seed corpus|dictionary (or empty)|further seed files
  # (separated by ":")|heavy or light: what scripts/fuzz.sh runs.
  list(JOIN seeds ":" seeds)
  file(APPEND ${QV_FUZZ_MANIFEST}
       "${name}|${CMAKE_BINARY_DIR}/fuzz/${name}|${CMAKE_CURRENT_SOURCE_DIR}/corpus/${corpusName}|${dict}|${seeds}|${weight}\n")
endfunction()

# Every <folder>/fuzz/ (up to three folders deep), added after the folders
# whose libraries it drives.
function(qv_add_fuzz_folders)
  file(GLOB lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/fuzz/CMakeLists.txt
                                    ${PROJECT_SOURCE_DIR}/*/*/fuzz/CMakeLists.txt
                                    ${PROJECT_SOURCE_DIR}/*/*/*/fuzz/CMakeLists.txt)
  foreach(f ${lists})
    get_filename_component(dir ${f} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    add_subdirectory(${dir} ${CMAKE_BINARY_DIR}/fuzz-folders/${rel})
  endforeach()
endfunction()
