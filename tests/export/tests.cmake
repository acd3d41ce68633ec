# korrimo-export as a user runs it: the CSV of digests of typed submissions
# read back by Python's csv module, and opened by LibreOffice Calc headless
# (skipped, saying so, where LibreOffice is not installed).
foreach(reader IN ITEMS python libreoffice)
  if(reader STREQUAL "python")
    set(name Export.CsvReadBackByPythonCsvModule)
    set(flag "")
  else()
    set(name Export.CsvOpenedByLibreOfficeCalc)
    set(flag --libreoffice)
  endif()
  add_test(NAME ${name}
           COMMAND sh -c "command -v python3 >/dev/null || { echo 'SKIPPED: python3 is missing'; exit 77; }; exec python3 \"$@\"" sh
                   ${CMAKE_CURRENT_LIST_DIR}/export_test.py $<TARGET_FILE:korrimo-export> ${flag})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endforeach()

# The Auto menu's reply and CSV export through the real window, on a virtual
# X server (xvfb-run), where the desktop takes URLs; skipped where Xvfb is
# missing.
add_executable(export_window_tests ${CMAKE_CURRENT_LIST_DIR}/reply_window_test.cpp support/test_support.cpp
                                   support/gui_main.cpp)
target_include_directories(export_window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(export_window_tests PRIVATE korrimo_gui Qt6::Test GTest::gtest)
add_test(NAME Export.ReplyAndExportThroughTheWindow
         COMMAND sh -c "command -v xvfb-run >/dev/null || { echo 'SKIPPED: xvfb-run is missing'; exit 77; }; QT_QPA_PLATFORM=xcb exec xvfb-run -a -s '-screen 0 1280x1024x24' \"$@\"" sh
                 $<TARGET_FILE:export_window_tests>)
set_tests_properties(Export.ReplyAndExportThroughTheWindow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
