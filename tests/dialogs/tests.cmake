# Takes pictures of the auto-path dialog and the file-filter prompt as the
# program shows them: make screenshots-dialogs (under Xvfb).
add_executable(dialog_screenshots dialogs/dialog_screenshots.cpp support/test_support.cpp)
target_include_directories(dialog_screenshots PRIVATE .)
target_link_libraries(dialog_screenshots PRIVATE korrimo_gui)
