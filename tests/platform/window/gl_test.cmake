# nr_add_gl_test(NAME SOURCES ... LIBS ...): nr_add_test for tests that open
# an offscreen window or an audio device. They keep the GL driver loaded to
# the end (src/platform/window/keep_gl_driver.cpp), check for leaks when the last test is done
# (leak_check_at_end.cpp), link SDL itself (the game loads it at run time;
# these tests also push events and make virtual pads through it), and under
# LeakSanitizer run with tests/lsan.supp, which names only the system's GL and display libraries
# (Mesa keeps caches until exit); leaks in our code still fail.
include_guard(GLOBAL)
function(nr_add_gl_test name)
  if(NOT NR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/leak_check_at_end.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} nr_keep_gl_driver PkgConfig::SDL2 GTest::gtest GTest::gtest_main GTest::gmock
    ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE NR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endfunction()
