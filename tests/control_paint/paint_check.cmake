# Paints MODULE in its default style with `plughost paint` and checks the PNG holds ink.
execute_process(COMMAND ${PLUGHOST} paint ${MODULE} --out ${OUT}/${MODULE}.png
  RESULT_VARIABLE painted OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT painted EQUAL 0)
  message(FATAL_ERROR "plughost paint ${MODULE} failed: ${out}${err}")
endif()
execute_process(COMMAND ${PNG_INK} ${OUT}/${MODULE}.png ${MIN_PIXELS}
  RESULT_VARIABLE inked OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}")
if(NOT inked EQUAL 0)
  message(FATAL_ERROR "${MODULE}: the painted PNG is empty: ${out}${err}")
endif()
