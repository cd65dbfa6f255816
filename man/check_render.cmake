# Renders the manual page with every groff warning enabled and fails on any
# diagnostic: groff writes its warnings to standard error but still exits 0.
# Usage: cmake -DGROFF=/usr/bin/groff -DPAGE=sinkmark.1 -P check_render.cmake
if(NOT GROFF)
  message(FATAL_ERROR "groff not found: install groff-base to check the manual page")
endif()
execute_process(
  COMMAND ${GROFF} -man -Tutf8 -ww -z ${PAGE}
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE diagnostics)
if(NOT status EQUAL 0 OR NOT diagnostics STREQUAL "")
  message(FATAL_ERROR "groff (exit status ${status}) on ${PAGE}:\n${diagnostics}")
endif()
message(STATUS "${PAGE} renders without warnings")
