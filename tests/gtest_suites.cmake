# Run after a test program is built: lists its tests and registers one ctest entry per test
# suite, run by the program with a filter on that suite. A program start loads every library of
# the kit layer (well over a hundred shared objects), so one process per suite instead of one per
# test keeps the suite's run time in the tests themselves.
# Inputs: TEST_EXECUTABLE, TEST_GROUP (the entries' name prefix), CTEST_FILE, TEST_TIMEOUT, and
# LEAK_SUPPRESSIONS (the list of third-party leaks for a program built with the sanitizers, empty
# for the others).
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(environment "KUVO_HEADLESS=1")
set(failure "")
if(LEAK_SUPPRESSIONS)
  string(APPEND environment ";LSAN_OPTIONS=suppressions=${LEAK_SUPPRESSIONS}")
  # In a program built with the sanitizers a sanitizer's report fails the entry even where the
  # exit code would not show it (a child's report on the shared standard error).
  set(failure "ERROR: AddressSanitizer;ERROR: LeakSanitizer;runtime error: ")
endif()
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end with a dot, possibly followed by a comment
  # naming the type parameter.
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_" OR suite MATCHES "/DISABLED_")
      continue()
    endif()
    set(entry "${TEST_GROUP}:${suite}")
    string(APPEND script
      "add_test([=[${entry}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${entry}]=] PROPERTIES ENVIRONMENT [=[${environment}]=] TIMEOUT ${TEST_TIMEOUT})\n")
    if(failure)
      string(APPEND script
        "set_tests_properties([=[${entry}]=] PROPERTIES FAIL_REGULAR_EXPRESSION [=[${failure}]=])\n")
    endif()
    # A run on an X display takes the single-instance lock of the program's folder, which the
    # test programs share: such suites run one at a time.
    if(suite MATCHES "^(SideWindow|SampleGameTest|WindowKeys|WindowWaits)$")
      string(APPEND script "set_tests_properties([=[${entry}]=] PROPERTIES RESOURCE_LOCK x_display)\n")
    endif()
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
