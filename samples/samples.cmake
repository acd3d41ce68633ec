# The sample formpost files and the answer form are copied beside the
# program, whose directory is the default auto-path, so that a new user can
# try the convert command at once.  A sample that a conversion deleted is
# copied again by the next build.
set(KORRIMO_SAMPLES formpost formpos1 formpos2 answer.html)
set(KORRIMO_SAMPLE_COPIES)
foreach(sample ${KORRIMO_SAMPLES})
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${sample}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${sample} ${CMAKE_BINARY_DIR}/${sample}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${sample}
    COMMENT "Copying sample ${sample}")
  list(APPEND KORRIMO_SAMPLE_COPIES ${CMAKE_BINARY_DIR}/${sample})
endforeach()
add_custom_target(korrimo_samples ALL DEPENDS ${KORRIMO_SAMPLE_COPIES})
