# folivex_test(NAME SOURCES... LIBS ... [LABELS ...])
# One GoogleTest executable; each test case becomes its own CTest entry. Every test links
# the platform's test support (a root of its own: plat::ScopedTestRoot).
function(folivex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} plat_win_testing plat_leftover_check GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels unit)
  if(T_LABELS)
    set(labels ${T_LABELS})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" DISCOVERY_TIMEOUT 60)
endfunction()
