# The Windows build of the core library and its tests, cross-compiled with
# MinGW-w64 (cmake/mingw-w64-*.cmake) and run under Wine by ctest.

# The wide-character Win32 API throughout, Windows Vista and later (the
# locale-name date functions).
target_compile_definitions(korrimo_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                               _WIN32_WINNT=0x0600)

if(NOT KORRIMO_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from the sources that Debian's googletest package ships, built
# with the cross compiler; its own warnings are not ours to fix.
set(KORRIMO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORRIMO_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
endforeach()

# One test per program: every start of a program under Wine costs a good part
# of a second, so ctest runs each program once with all its tests.
file(GLOB_RECURSE CORE_TEST_SOURCES CONFIGURE_DEPENDS tests/core/*.cpp)
add_executable(core_tests ${CORE_TEST_SOURCES} tests/support/test_support.cpp)
target_include_directories(core_tests PRIVATE tests)
target_link_libraries(core_tests PRIVATE korrimo_core gtest_main)
add_test(NAME core_tests COMMAND core_tests)

# The reliability tests whose faults exist on Windows too: a conversion
# killed at random moments (TerminateProcess), injected failures, another
# program holding a file open, hostile and large input.  A really full disk
# needs a Linux tmpfs and stays with the Linux suite.
add_executable(convert_child tests/reliability/convert_child.cpp ${KORRIMO_CORE_SOURCES})
target_include_directories(convert_child PRIVATE src/core)
target_compile_definitions(convert_child PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0600)
target_compile_options(convert_child PRIVATE -O2)
set(RELIABILITY_TEST_SOURCES
    tests/reliability/crash_test.cpp tests/reliability/faults_test.cpp
    tests/reliability/concurrent_writer_test.cpp tests/reliability/hostile_input_test.cpp
    tests/reliability/large_input_test.cpp)
add_executable(reliability_tests ${RELIABILITY_TEST_SOURCES} tests/reliability/submissions.cpp
               tests/reliability/child_process_win.cpp tests/support/test_support.cpp)
target_include_directories(reliability_tests PRIVATE tests)
target_link_libraries(reliability_tests PRIVATE korrimo_core gtest_main psapi)
# The child lies beside the tests; they find it there.
target_compile_definitions(reliability_tests PRIVATE KORRIMO_CONVERT_CHILD="convert_child.exe")
add_dependencies(reliability_tests convert_child)
add_test(NAME reliability_tests COMMAND reliability_tests)
