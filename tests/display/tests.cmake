# The program's start without a reachable display (a POSIX matter: Windows
# always has its desktop).
if(NOT WIN32)
  add_test(NAME NoDisplay.EndsWithThePlainMessageAndExitCode2
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/display/no_display_test.sh $<TARGET_FILE:korrimo>)
endif()
