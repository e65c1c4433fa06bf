# plughost paint: the slider rack painted into PNG files that are read back, and the
# command's one-line errors.
include(${CMAKE_CURRENT_LIST_DIR}/../common/plughost_run.cmake)

function(check)
  execute_process(COMMAND ${CHECKER} ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
endfunction()

file(REMOVE ${OUT}/rack.png ${OUT}/rack_sized.png)
# Five sliders 20 pixels apart at the default size (100 x 200), dark grey, "Out 3" at 0.7:
# its bar from y = 13 + 174 * 0.3 = 65 down to 187, its thumb at 65, the panel elsewhere
# left transparent.
run(TRUE paint fader_rack --out ${OUT}/rack.png --set "Slider Total=5" --set "Slider Size=20"
  --set "Out 3=0.7")
check(${OUT}/rack.png 100 200 45,100=FF505050 45,65=FF505050 45,64=00000000 45,8=FF505050
  58,100=00000000 99,0=00000000 90,150=00000000)
# A size, a style by row number, a colour text.
run(TRUE paint fader_rack --out ${OUT}/rack_sized.png --size 60x40 --set 3=0
  --set "Slider Colour=255,0,0,0,255,0,0,0,255" --set "Slider Size=30" --set "Out 1=1"
  --set "Slider Total=2")
check(${OUT}/rack_sized.png 60 40 5,13=FF0000FF 5,20=FFFF0000 5,6=FF00FF00 40,30=FF00FF00 40,20=00000000)

run(FALSE paint fader_rack --out ${OUT}/x.png --set "Reset=1")
if(NOT ERRORS MATCHES "row number")
  message(FATAL_ERROR "a shared name should ask for the row number: ${ERRORS}")
endif()
run(FALSE paint fader_rack --out ${OUT}/x.png --set 5=abc)
run(FALSE paint fader_rack --out ${OUT}/x.png --set "Nothing=1")
run(FALSE paint fader_rack --out ${OUT}/x.png --size 0x10)
run(FALSE paint fader_rack --out ${OUT}/x.png --size 10)
run(FALSE paint fader_rack)
run(FALSE paint no_such_module --out ${OUT}/x.png)
run(FALSE paint fader_rack --out /nonexistent/dir/x.png)
