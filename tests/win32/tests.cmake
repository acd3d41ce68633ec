# The Linux side of the Windows program's tests (tests/win32/run-wine-tests):
# the digest the Linux program makes of the samples, which the Windows
# program's digest must equal byte for byte.
if(NOT WIN32)
  add_executable(korrimo-linux-digest ${CMAKE_CURRENT_LIST_DIR}/linux_digest.cpp)
  target_link_libraries(korrimo-linux-digest PRIVATE korrimo_core)
  set_target_properties(korrimo-linux-digest PROPERTIES AUTOMOC OFF
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/win32-tests)
endif()
