# Read by ctest in the sanitizer build before it runs anything: lists the C++ tests and
# adds one ctest entry per group of them (tests/sanitizer/run_group.sh runs a group in
# one process). The tests are dealt round the groups in the program's order, so every
# group gets a share of each suite and the groups take about as long as each other.
# The number of groups is fixed, so a group holds the same tests on every machine.
#
# Set by the including file: tobrink_tests_program, tobrink_tests_own (the gtest filter
# of the tests that keep an entry apiece), tobrink_tests_groups, tobrink_tests_runner.

execute_process(COMMAND "${tobrink_tests_program}" --gtest_list_tests "--gtest_filter=-${tobrink_tests_own}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  add_test(tobrink_tests_NOT_LISTED "${CMAKE_COMMAND}" -E echo "listing ${tobrink_tests_program} failed: ${listed}")
  set_tests_properties(tobrink_tests_NOT_LISTED PROPERTIES WILL_FAIL TRUE)
  return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(suite "")
set(index 0)
foreach(line IN LISTS listing)
  if(line MATCHES "^([^ #][^ ]*\\.)( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ #]+)( +#.*)?$" AND NOT suite STREQUAL "")
    set(test "${suite}${CMAKE_MATCH_1}")
    if(NOT test MATCHES "(^|\\.)DISABLED_")
      math(EXPR group "${index} % ${tobrink_tests_groups}")
      list(APPEND group_${group} "${test}")
      math(EXPR index "${index} + 1")
    endif()
  endif()
endforeach()

math(EXPR last "${tobrink_tests_groups} - 1")
foreach(group RANGE ${last})
  if(NOT group_${group})
    continue()
  endif()
  list(LENGTH group_${group} count)
  string(REPLACE ";" ":" filter "${group_${group}}")
  math(EXPR number "${group} + 1")
  set(name "tobrink_tests_group_${number}_of_${tobrink_tests_groups}")
  add_test(${name} bash "${tobrink_tests_runner}" "${tobrink_tests_program}" "${filter}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "NO_COLOR=1" TIMEOUT 1800 LABELS "cxx_group")
endforeach()
