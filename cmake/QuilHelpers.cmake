# Conventions shared by every folder:
#   <folder>/*.cpp                 the folder's static library (with <folder>/<concern>/*.cpp for
#                                  the concern folders it names with FOLDERS)
#   <folder>/tests/*_test.cpp      one GoogleTest binary, <folder>_tests, run through CTest
#   <folder>/tests/support/*.cpp   test helpers: those of the folders in QUIL_TEST_SUPPORT_FOLDERS
#                                  make the one library test_support that every test binary and
#                                  the benchmarks link; other folders' are built into their binary
#   <folder>/tests/programs/*.cpp  small programs the tests start (peers, stand-ins), one each
#   <folder>/bench/*_bench.cpp     Google Benchmark programs (QUIL_BENCH only)
#   <folder>/fuzz/*_fuzz.cpp       libFuzzer targets (QUIL_FUZZ only, clang)
# Includes are rooted at the repository: #include "platform/thread/thread.h".

# Tests and benchmarks make their temporary folders (TMPDIR, and TempFolder without it) in a
# folder of the build, not below the system's shared one: a folder below a sticky
# world-writable folder is one other accounts can write, and installs and downloads refuse it.
# Others may pass through it (0711) to reach a folder a test opens to the account it runs a
# program as; they can neither list nor write it.
set(QUIL_TEST_TMPDIR ${CMAKE_BINARY_DIR}/tmp)
if(QUIL_TESTS OR QUIL_BENCH)
  file(MAKE_DIRECTORY ${QUIL_TEST_TMPDIR})
  file(CHMOD ${QUIL_TEST_TMPDIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_EXECUTE WORLD_EXECUTE)
endif()

function(quil_add_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;PUBLIC;PRIVATE" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${ARG_FOLDERS})
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  quil_add_tests(${name})
  quil_add_benchmarks(${name})
  quil_add_fuzzers(${name})
endfunction()

function(quil_add_tests name)
  if(NOT QUIL_TESTS)
    return()
  endif()
  file(GLOB programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/programs/*.cpp)
  foreach(program ${programs})
    get_filename_component(program_name ${program} NAME_WE)
    add_executable(${program_name} ${program})
    target_link_libraries(${program_name} PRIVATE ${name})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  # Every test binary links the shared test support (folders, waits, stand-ins, simulators).
  set(support)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT folder IN_LIST QUIL_TEST_SUPPORT_FOLDERS)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  endif()
  add_executable(${name}_tests ${tests} ${support})
  target_link_libraries(${name}_tests PRIVATE ${name} test_support GTest::gtest GTest::gtest_main)
  # Each test runs in a session of its own; what it leaves running ends with it.
  set_target_properties(${name}_tests PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/own_session.sh)
  foreach(program ${programs})
    get_filename_component(program_name ${program} NAME_WE)
    add_dependencies(${name}_tests ${program_name})
  endforeach()
  # Labels: every test gets its folder's name. In a ThreadSanitizer build the suites of
  # QUIL_TSAN_SUITES are found once more under the label "tsan" alone (ctest -L tsan runs them):
  # the discovered tests' properties are written out flat, so a list of labels would be cut.
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name} ENVIRONMENT TMPDIR=${QUIL_TEST_TMPDIR})
  set(tsan_suites)
  if(QUIL_TSAN)
    set(tsan_suites ${QUIL_TSAN_SUITES})
  endif()
  foreach(suite ${tsan_suites})
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${suite}.*" TEST_SUFFIX ".tsan" PROPERTIES TIMEOUT 300 LABELS tsan
      ENVIRONMENT TMPDIR=${QUIL_TEST_TMPDIR})
  endforeach()
endfunction()

# The shared test support: one library from the support folders of QUIL_TEST_SUPPORT_FOLDERS,
# above every folder it serves; it tells its users where the test programs and sources are.
set(QUIL_TEST_SUPPORT_FOLDERS platform foundation devicelink services)
function(quil_add_test_support)
  if(NOT QUIL_TESTS AND NOT QUIL_BENCH)
    return()
  endif()
  set(patterns)
  foreach(folder ${QUIL_TEST_SUPPORT_FOLDERS})
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${folder}/tests/support/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(test_support STATIC ${sources})
  target_link_libraries(test_support PUBLIC services_core phonesim_sysfs storesim_process)
  target_compile_definitions(test_support PUBLIC
    QUIL_TEST_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    QUIL_TEST_TMPDIR="${QUIL_TEST_TMPDIR}"
    QUIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

function(quil_add_benchmarks name)
  if(NOT QUIL_BENCH)
    return()
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(bench ${benches})
    get_filename_component(bench_name ${bench} NAME_WE)
    add_executable(${bench_name} ${bench})
    target_link_libraries(${bench_name} PRIVATE ${name} test_support benchmark::benchmark)
  endforeach()
endfunction()

function(quil_add_fuzzers name)
  if(NOT QUIL_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(fuzzer ${fuzzers})
    get_filename_component(fuzzer_name ${fuzzer} NAME_WE)
    add_executable(${fuzzer_name} ${fuzzer})
    target_compile_options(${fuzzer_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${fuzzer_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${fuzzer_name} PRIVATE ${name})
    # "fuzzers" builds them all, without the programs and tests of the folders.
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${fuzzer_name})
  endforeach()
endfunction()

# A program of the system: one main source, linked against the folder libraries it needs.
function(quil_add_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

# A real APK built with aapt at build time (tools/apk/make_apk.sh), e.g. the shipped agent package:
#   quil_add_apk(target OUTPUT path PACKAGE name VERSION_CODE n VERSION_NAME v LABEL text
#                [LABEL_ZH text] [PAYLOAD_BYTES n])
function(quil_add_apk target)
  cmake_parse_arguments(ARG "" "OUTPUT;PACKAGE;VERSION_CODE;VERSION_NAME;LABEL;LABEL_ZH;PAYLOAD_BYTES" "" ${ARGN})
  if(NOT ARG_PAYLOAD_BYTES)
    set(ARG_PAYLOAD_BYTES 0)
  endif()
  set(script ${CMAKE_SOURCE_DIR}/tools/apk/make_apk.sh)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND bash ${script} ${ARG_OUTPUT} ${ARG_PACKAGE} ${ARG_VERSION_CODE} ${ARG_VERSION_NAME}
            "${ARG_LABEL}" "${ARG_LABEL_ZH}" ${ARG_PAYLOAD_BYTES}
    DEPENDS ${script}
    COMMENT "Building ${ARG_PACKAGE} ${ARG_VERSION_NAME} with aapt"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

# GUI tests that run whole programs: each test of the binary is a ctest test of its own, run on an
# X server of its own (cmake/on_x_display.sh), so they run side by side and one slow test does not
# hold the others to one time limit.
function(quil_add_x_tests target label)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/on_x_display.sh)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 900 LABELS ${label} ENVIRONMENT TMPDIR=${QUIL_TEST_TMPDIR})
endfunction()
