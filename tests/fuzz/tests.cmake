# Replays every fuzz target over its seed corpus and the inputs that once
# made it fail, in the normal build, so that a crash found once stays fixed.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  string(REPLACE "fuzz_" "" short ${name})
  add_executable(replay_${short} ${src} ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(replay_${short} PRIVATE $<IF:$<STREQUAL:${short},message>,korrimo_collect,korrimo_core>)
  set_target_properties(replay_${short} PROPERTIES AUTOMOC OFF)
  add_test(NAME FuzzReplay.${short}
           COMMAND replay_${short} ${CMAKE_CURRENT_LIST_DIR}/corpus/${short} ${CMAKE_CURRENT_LIST_DIR}/regressions/${short})
endforeach()
