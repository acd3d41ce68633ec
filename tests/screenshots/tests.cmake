# The program that takes the pictures of the windows for docs/ (make
# screenshots).  Built with the tests; not a test itself.
add_executable(korrimo_screenshots screenshots/take_screenshots.cpp support/test_support.cpp)
target_include_directories(korrimo_screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korrimo_screenshots PRIVATE korrimo_gui Qt6::Test)
