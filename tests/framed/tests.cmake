# The main window, the about box and the progress dialog placed by their
# outer frame under a real window manager (Xvfb and openbox); skipped where
# they are missing.
add_executable(framed_windows framed/framed_windows.cpp support/test_support.cpp)
target_include_directories(framed_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(framed_windows PRIVATE korrimo_gui Qt6::Test xcb)
add_test(NAME FramedWindows.SizedAndCentredByTheirFrame
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/run-framed-test $<TARGET_FILE:framed_windows>)
set_tests_properties(FramedWindows.SizedAndCentredByTheirFrame PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
