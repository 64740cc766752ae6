# Shared test set-up: GoogleTest from Debian, fixtures from tests/fixtures.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(QELT_FIXTURES_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures)
set(QELT_CORPUS_DIR ${CMAKE_SOURCE_DIR}/tests/fixtures/corpus)
# The session bus every test starts (no service directories), and the script that runs a command
# on one: see tests/support.
set(QELT_SESSION_BUS_CONFIG ${CMAKE_SOURCE_DIR}/tests/support/session-bus.conf)
set(QELT_SESSION_BUS ${CMAKE_SOURCE_DIR}/tests/support/session-bus)

# qelt_add_test_program(NAME SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest program whose cases are registered one by one with CTest. A unit test program is
# registered once more as a whole (NAME.one-process, label one-process), its cases in an order
# of a random seed that the output names: a case that leans on what another left behind in the
# process (an installed catalogue, an environment variable, a warm cache) fails there.
function(qelt_add_test_program name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # The support every test program may share (tests/support).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    QELT_FIXTURES_DIR="${QELT_FIXTURES_DIR}"
    QELT_CORPUS_DIR="${QELT_CORPUS_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(extra_properties)
  if("e2e" IN_LIST T_LABELS)
    # The real program under a software renderer is slow to start on a busy machine; running
    # these one at a time keeps their waits meaningful.
    set(extra_properties RUN_SERIAL TRUE)
  endif()
  # The parameterised cases are named by their name generators: CMake's "pretty values" would
  # append each parameter's printed bytes to those names instead.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TRUE
                       PROPERTIES LABELS "${T_LABELS}" ${extra_properties})
  if(T_LABELS STREQUAL "unit")
    add_test(NAME ${name}.one-process COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.one-process PROPERTIES LABELS one-process)
  endif()
endfunction()
