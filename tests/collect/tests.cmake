# The mail collector: its library tested directly against mail fixtures made
# by an independent MIME producer (make_fixtures.py), its program driven by a
# real delivery agent (procmail), killed while it works, and followed by the
# real convert run.
file(GLOB COLLECT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(collect_tests ${COLLECT_TEST_SOURCES} collect/collect_support.cpp support/test_support.cpp
               support/test_main.cpp)
target_include_directories(collect_tests PRIVATE .)
target_link_libraries(collect_tests PRIVATE korrimo_collect korrimo_core GTest::gtest)
target_compile_definitions(collect_tests PRIVATE
  KORRIMO_COLLECT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures"
  KORRIMO_COLLECT_EXE="$<TARGET_FILE:korrimo-collect>")
add_dependencies(collect_tests korrimo-collect)
set_target_properties(collect_tests PROPERTIES AUTOMOC OFF)
# Labelled, so that make test-tsan runs the collector's tests by the label.
gtest_discover_tests(collect_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS collector)

# The README's fetchmail and Sieve recipes against a private Dovecot on a
# loopback port; skipped where Dovecot or fetchmail is missing or the server
# cannot start.
add_test(NAME Collect.ReadmeRecipesForFetchmailAndSieve
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/mailserver_test.sh $<TARGET_FILE:korrimo-collect>
                 ${CMAKE_CURRENT_LIST_DIR}/fixtures ${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(Collect.ReadmeRecipesForFetchmailAndSieve PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

# The README's procmail and maildrop recipes run by the real agents; skipped
# where neither is installed.
add_test(NAME Collect.ReadmeRecipesForProcmailAndMaildrop
         COMMAND sh -c "command -v python3 >/dev/null || { echo 'SKIPPED: python3 is missing'; exit 77; }; exec python3 \"$@\"" sh
                 ${CMAKE_CURRENT_LIST_DIR}/recipes_test.py $<TARGET_FILE:korrimo-collect>
                 ${CMAKE_CURRENT_LIST_DIR}/fixtures ${PROJECT_SOURCE_DIR}/README.md)
set_tests_properties(Collect.ReadmeRecipesForProcmailAndMaildrop PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
