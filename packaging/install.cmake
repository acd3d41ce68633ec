# What a system-wide installation (`cmake --install`, and so the Debian
# package) puts under the prefix: the programs in bin/ with their manual
# pages, the collector's systemd user units (not enabled), the desktop entry,
# the icon in the hicolor theme, the AppStream metainfo and the samples, which
# a first start copies into the user's folder (src/core/app/program_folders.h
# finds them as bin/../share/korrimo/samples).
include(GNUInstallDirs)

# Every program of the project, each with its manual page in packaging/.
install(TARGETS korrimo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korrimo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The mail collector, where it is built (not on Windows).
if(TARGET korrimo-collect)
  install(TARGETS korrimo-collect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/korrimo-collect.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(COLLECT "${CMAKE_INSTALL_FULL_BINDIR}/korrimo-collect")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/korrimo-collect.service.in ${CMAKE_BINARY_DIR}/korrimo-collect.service
                 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/korrimo-collect.service ${CMAKE_CURRENT_LIST_DIR}/korrimo-collect.timer
          DESTINATION lib/systemd/user)
endif()

# The CSV export of the digests.
install(TARGETS korrimo-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korrimo-export.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The desktop entry of a system-wide installation starts the program by name.
file(READ ${CMAKE_CURRENT_LIST_DIR}/korrimo.desktop.in KORRIMO_DESKTOP)
string(REPLACE "@TRYEXEC@" "korrimo" KORRIMO_DESKTOP "${KORRIMO_DESKTOP}")
string(REPLACE "@EXEC@" "korrimo" KORRIMO_DESKTOP "${KORRIMO_DESKTOP}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/korrimo.desktop CONTENT "${KORRIMO_DESKTOP}")
install(FILES ${CMAKE_BINARY_DIR}/packaging/korrimo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/korrimo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The AppStream metainfo names the project's web address, where its
# screenshots (docs/*.png) are published.
set(KORRIMO_HOMEPAGE "https://korrimo.example/" CACHE STRING "The project's web address, ending in /")
set(KORRIMO_APPSTREAM_ID example.korrimo.korrimo)
configure_file(${CMAKE_CURRENT_LIST_DIR}/korrimo.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${KORRIMO_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${KORRIMO_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

list(TRANSFORM KORRIMO_SAMPLES PREPEND ${PROJECT_SOURCE_DIR}/samples/ OUTPUT_VARIABLE KORRIMO_SAMPLE_FILES)
install(FILES ${KORRIMO_SAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/korrimo/samples)
