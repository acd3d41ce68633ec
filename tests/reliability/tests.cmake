# Faults, crashes and hostile input: the conversion in a child process that
# the tests kill or measure, injected system-call failures, a really full
# file system, and inputs chosen to break things.
# The child is optimised, as the program ships, so that the 100 MiB case
# takes a second rather than many: in an optimised build it links the library
# as it is, elsewhere it is built from the library's sources with -O2.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  add_executable(convert_child reliability/convert_child.cpp)
  target_link_libraries(convert_child PRIVATE korrimo_core)
else()
  add_executable(convert_child reliability/convert_child.cpp ${KORRIMO_CORE_SOURCES})
  target_include_directories(convert_child PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(convert_child PRIVATE $<TARGET_PROPERTY:korrimo_core,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(convert_child PRIVATE -O2)
endif()
set_target_properties(convert_child PROPERTIES AUTOMOC OFF)

file(GLOB RELIABILITY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
if(WIN32)
  # The child started and killed through the Win32 API; a really full disk
  # needs a Linux tmpfs, a power cut a Linux loop device.
  list(FILTER RELIABILITY_TEST_SOURCES EXCLUDE REGEX "/(full_disk|in_place_save|interrupted_save|convert_power_cut)_test\\.cpp$")
  set(CHILD_PROCESS_SOURCE reliability/child_process_win.cpp)
else()
  set(CHILD_PROCESS_SOURCE reliability/child_process.cpp)
  # A full drive under Wine (tests/win32/full-drive-test); on Linux the
  # in-place saves are tested on a tmpfs of their own.
  list(FILTER RELIABILITY_TEST_SOURCES EXCLUDE REGEX "/full_drive_test\\.cpp$")
endif()
add_executable(reliability_tests ${RELIABILITY_TEST_SOURCES} reliability/submissions.cpp
               ${CHILD_PROCESS_SOURCE} support/test_support.cpp support/test_main.cpp)
target_include_directories(reliability_tests PRIVATE .)
target_link_libraries(reliability_tests PRIVATE korrimo_core GTest::gtest)
if(WIN32)
  # Found beside the tests (a cross build's path is not the emulator's).
  target_link_libraries(reliability_tests PRIVATE psapi)
  target_compile_definitions(reliability_tests PRIVATE KORRIMO_CONVERT_CHILD="convert_child.exe")
else()
  target_compile_definitions(reliability_tests PRIVATE KORRIMO_CONVERT_CHILD="$<TARGET_FILE:convert_child>")
endif()
add_dependencies(reliability_tests convert_child)
set_target_properties(reliability_tests PROPERTIES AUTOMOC OFF)
korrimo_add_gtests(reliability_tests)
if(WIN32)
  # The full-drive test again, run by a script that mounts a small tmpfs
  # (root only: it says so and is skipped elsewhere) and gives it to Wine as
  # a drive.
  add_test(NAME reliability_tests_full_drive
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/win32/full-drive-test $<TARGET_FILE:reliability_tests>)
  set_tests_properties(reliability_tests_full_drive PROPERTIES SKIP_RETURN_CODE 77)
endif()
