# Installs the built program into a temporary home with make install, checks
# the files, the desktop entry and a first start, then uninstalls.
if(WIN32)
  return()  # make install is a POSIX shell script; a Windows program is deployed with windeployqt
endif()
add_test(NAME install.IntoATemporaryHome
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/install_test.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:korrimo>)
set_tests_properties(install.IntoATemporaryHome PROPERTIES TIMEOUT 120)
