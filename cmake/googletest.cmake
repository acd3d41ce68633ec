# GoogleTest built from its sources with the build's own compiler: for a
# cross build the sources that Debian's googletest package ships
# (/usr/src/googletest); elsewhere any clone named by KORRIMO_GTEST_SOURCE.
# Its own warnings are not ours to fix.
set(KORRIMO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
if(NOT EXISTS ${KORRIMO_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest not found: install it, or set KORRIMO_GTEST_SOURCE to its sources")
endif()
add_subdirectory(${KORRIMO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE -w)
  if(NOT TARGET GTest::${t})
    add_library(GTest::${t} ALIAS ${t})
  endif()
endforeach()
