# plughost paint's options for the comparison with the real GDI+: item lists, a host that
# runs GDI+ itself, a twin instance; and paint_compare telling pictures apart.
include(${CMAKE_CURRENT_LIST_DIR}/../common/plughost_run.cmake)

function(ink file min expect_ok)
  execute_process(COMMAND ${PNG_INK} ${file} ${min} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} should hold ${min} inked pixels: ${out}")
  elseif(NOT expect_ok AND rc EQUAL 0)
    message(FATAL_ERROR "${file} should hold fewer than ${min} inked pixels: ${out}")
  endif()
endfunction()

function(compare expect_ok expect_text)
  execute_process(COMMAND ${COMPARE} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "paint_compare ${ARGN} should pass (${rc}): ${out}${err}")
  elseif(NOT expect_ok AND NOT rc EQUAL 1)
    message(FATAL_ERROR "paint_compare ${ARGN} should find a difference (${rc}): ${out}${err}")
  endif()
  if(NOT out MATCHES "${expect_text}")
    message(FATAL_ERROR "paint_compare ${ARGN}: expected '${expect_text}' in: ${out}")
  endif()
endfunction()

set(ITEMS --items "List Out=Low,Mid,High" --set "List Out=1" --size 80x25)
# The popup list starts no GDI+ of its own: it draws only where the host runs it.
run(TRUE paint menu_picker --out ${OUT}/picker_alone.png ${ITEMS})
ink(${OUT}/picker_alone.png 1 FALSE)
run(TRUE paint menu_picker --out ${OUT}/picker.png ${ITEMS} --gdiplus)
ink(${OUT}/picker.png 20 TRUE)
run(FALSE paint menu_picker --out ${OUT}/x.png --items "Settings=a,b")
run(FALSE paint menu_picker --out ${OUT}/x.png --items "List Out")

# A twin that opens before or after and closes before the paint leaves the picture as it is.
set(LAMP --set "Button Mode=3" --set 3=1)
run(TRUE paint lamp_switch --out ${OUT}/lamp.png ${LAMP})
ink(${OUT}/lamp.png 100 TRUE)
foreach(order before after)
  run(TRUE paint lamp_switch --out ${OUT}/lamp_${order}.png ${LAMP} --twin ${order})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/lamp.png ${OUT}/lamp_${order}.png
    RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "lamp_switch with a twin opened ${order} paints another picture")
  endif()
endforeach()
run(FALSE paint lamp_switch --out ${OUT}/x.png --twin sideways)

# paint_compare: a picture equals itself; a missing label, a turned pointer and a moved
# rectangle are found.
compare(TRUE "^$" ${OUT}/lamp.png ${OUT}/lamp_before.png --exact)
compare(FALSE "weighs" ${OUT}/picker.png ${OUT}/picker_alone.png --glyphs 0,0,80,25)
run(TRUE paint dial_pointer --out ${OUT}/dial_zero.png)
run(TRUE paint dial_pointer --out ${OUT}/dial_half.png --set "Float out=0.5")
compare(FALSE "points at" ${OUT}/dial_zero.png ${OUT}/dial_half.png --turn 14,14)
run(TRUE paint fader_rack --out ${OUT}/rack_a.png --set "Slider Size=20" --set "Out 1=0.5")
run(TRUE paint fader_rack --out ${OUT}/rack_b.png --set "Slider Size=20" --set "Out 1=0.51")
compare(FALSE "pixels differ" ${OUT}/rack_a.png ${OUT}/rack_b.png --exact)
compare(FALSE "solid in one picture" ${OUT}/rack_a.png ${OUT}/rack_b.png)
execute_process(COMMAND ${COMPARE} ${OUT}/rack_a.png RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "paint_compare with one file should be refused (${rc})")
endif()
