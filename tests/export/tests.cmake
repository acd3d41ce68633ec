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
