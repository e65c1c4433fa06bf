# The command line: list, info, render and its one-line errors.
include(${CMAKE_CURRENT_LIST_DIR}/../common/plughost_run.cmake)

# refuse(MESSAGE arg...): the command fails with exactly the one line "plughost: MESSAGE".
function(refuse message)
  run(FALSE ${ARGN})
  if(NOT ERRORS STREQUAL "plughost: ${message}\n")
    message(FATAL_ERROR "plughost ${ARGN}: expected 'plughost: ${message}', got: ${ERRORS}")
  endif()
endfunction()

run(TRUE list)
if(NOT OUTPUT MATCHES "space_reverb +36 pins")
  message(FATAL_ERROR "list: ${OUTPUT}")
endif()
run(TRUE info space_reverb)
if(NOT OUTPUT MATCHES "module_flags: 0x100" OR NOT OUTPUT MATCHES "35   35  in   choice  \"Comb_Mode\"")
  message(FATAL_ERROR "info: ${OUTPUT}")
endif()
run(TRUE render space_reverb --out ${OUT}/cli_render.wav --seconds 0.5 --set OFF/ON=ON --set Mix=5)
if(NOT OUTPUT MATCHES "wrote .*cli_render.wav")
  message(FATAL_ERROR "render: ${OUTPUT}")
endif()
run(FALSE info no_such_module)
run(FALSE render space_reverb --out ${OUT}/x.wav --set Nothing=1)
run(FALSE render space_reverb --out ${OUT}/x.wav --set Mode=loud)
run(FALSE render space_reverb --in ${OUT}/missing.wav --out ${OUT}/x.wav)
run(FALSE render space_reverb)
run(FALSE render space_reverb --out ${OUT}/x.wav --rate abc)

# Input and output pass through in chunks of whole blocks: an input of several chunks, read
# past its end, renders the same samples at any block size (the dynamics module with all its
# processors off passes each sample on as it is). The files differ only in their headers
# (libsndfile dates its peak chunk), so the data from the "data" chunk on is compared.
run(TRUE render space_reverb --out ${OUT}/cli_long_in.wav --seconds 2 --set OFF/ON=ON --set Mix=5)
set(long_data "")
foreach(block 1000 4096 65536)
  run(TRUE render dyn_trio --in ${OUT}/cli_long_in.wav --out ${OUT}/cli_long_out.wav --seconds 2.5
    --block ${block})
  if(NOT OUTPUT MATCHES "frames 110250, channels 2" OR OUTPUT MATCHES "rms 0\\.000000")
    message(FATAL_ERROR "render dyn_trio --block ${block}: ${OUTPUT}")
  endif()
  file(READ ${OUT}/cli_long_out.wav wav HEX)
  string(FIND "${wav}" "64617461" at)  # "data"
  string(SUBSTRING "${wav}" ${at} -1 data)
  if(long_data AND NOT data STREQUAL long_data)
    message(FATAL_ERROR "render dyn_trio --block ${block}: other samples than at other block sizes")
  endif()
  set(long_data "${data}")
endforeach()

# Bad input to render: one line, non-zero exit, nothing rendered.
set(X --out ${OUT}/x.wav)
execute_process(COMMAND mkfifo ${OUT}/cli_fifo RESULT_VARIABLE ignored ERROR_QUIET)
refuse("a render is at most 86400 seconds (24 hours) long" render space_reverb ${X} --seconds 1e15)
refuse("a render is at most 86400 seconds (24 hours) long" render space_reverb ${X} --seconds 86401)
refuse("bad value for --seconds: '-3' (0 or more)" render space_reverb ${X} --seconds -3)
refuse("bad value for --seconds: 'inf'" render space_reverb ${X} --seconds inf)
refuse("bad value for --block: '1.9' (a whole number from 1 to 65536)" render space_reverb ${X} --block 1.9)
refuse("bad value for --block: '-64' (a whole number from 1 to 65536)" render space_reverb ${X} --block -64)
refuse("bad value for --rate: '44100.5' (a whole number from 1 to 1000000)" render space_reverb ${X} --rate 44100.5)
refuse("input '${OUT}/cli_fifo' is not a regular file" render space_reverb ${X} --in ${OUT}/cli_fifo)
refuse("input '${OUT}' is not a regular file" render space_reverb ${X} --in ${OUT})
refuse("value 'nan' for pin 'Time' is not a finite number" render space_reverb ${X} --set Time=nan)
refuse("value '1e400' for pin 'Time' is not a finite number" render space_reverb ${X} --set Time=1e400)
refuse("value '1e39' for pin 'Comb 1' does not fit a float" render space_reverb ${X} --set "Comb 1=1e39")
refuse("value '99999' for pin 'Mode' does not fit a 16-bit choice" render space_reverb ${X} --set Mode=99999)
refuse("value '-32769' for pin 'Mode' does not fit a 16-bit choice" render space_reverb ${X} --set Mode=-32769)
refuse("pin row 7 ('Left') is not an input" render space_reverb ${X} --set 7=0.5)
refuse("pin row 7 ('Left') is not an input" render space_reverb ${X} --in-pins 7,8)
refuse("pin row 5 ('Left') is not an output" render space_reverb ${X} --out-pins 5,6)
refuse("no pin row 99" render space_reverb ${X} --out-pins 99)

# Outside a pin's declared range but within its type: rendered, with a one-line warning.
run(TRUE render space_reverb ${X} --seconds 0.1 --set Mode=300)
if(NOT ERRORS STREQUAL "plughost: warning: pin 'Mode' = 300 is outside its range 0 to 299; rendered as given\n")
  message(FATAL_ERROR "render Mode=300: ${ERRORS}")
endif()
run(TRUE render space_reverb ${X} --seconds 0.1 --set Time=12 --set OFF/ON=7)
if(NOT ERRORS MATCHES "pin 'Time' = 12 is outside its range 0 to 10" OR NOT ERRORS MATCHES "pin 'OFF/ON' = 7 is outside its list")
  message(FATAL_ERROR "render Time=12 OFF/ON=7: ${ERRORS}")
endif()
run(TRUE render space_reverb ${X} --seconds 0.1 --set Time=10 --set Mode=299)
if(NOT ERRORS STREQUAL "")
  message(FATAL_ERROR "render within range warned: ${ERRORS}")
endif()

# validate reads its module hints from the tests unless --hints names another file.
refuse("cannot read ${OUT}/no_hints.txt: No such file or directory" validate range_mapper --hints ${OUT}/no_hints.txt)
file(WRITE ${OUT}/bad_hints.txt "range_mapper \"Input\" sideways values 1\n")
refuse("${OUT}/bad_hints.txt: line 1: direction 'sideways' is not in, out or any"
  validate range_mapper --hints ${OUT}/bad_hints.txt)
# Neither a folder nor a FIFO is read as an empty hints file, and a FIFO never blocks.
refuse("cannot read ${OUT}: a directory, not a regular file" validate range_mapper --hints ${OUT})
execute_process(COMMAND ${PLUGHOST} validate range_mapper --hints ${OUT}/cli_fifo TIMEOUT 30
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "plughost: cannot read ${OUT}/cli_fifo: a FIFO, not a regular file\n")
  message(FATAL_ERROR "validate --hints FIFO (${rc}): ${err}")
endif()
# A hint whose numbers point outside the module is refused before the sweep reads with them.
file(WRITE ${OUT}/wide_hints.txt "wave_bank \"ZN_Sample Link >\" out address-output 12 40 100000\n")
refuse("hint wave_bank \"ZN_Sample Link >\" out address-output 12 40 100000 (line 1): \
the counter's word 40 is not inside a record of 12 words" validate wave_bank --hints ${OUT}/wide_hints.txt)

# A module without outputs renders for what it does: the recorder writes its take, held
# high from the start, and no output file is asked for.
# (execute_process itself: a function's ARGN loses empty arguments.)
file(REMOVE ${OUT}/cli_take.wav)
execute_process(COMMAND ${PLUGHOST} render take_writer --in-pins "Audio Left,Audio Right" --out-pins ""
  --seconds 1.5 --set "Sample Filename=${OUT}/cli_take.wav" --set Active=ON --set "Record Mode=Max Time"
  --set "Sample Resolution=16 bit" --set "Mono/Stereo Mode=Mono Left" --set "Record / Trigger=5"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(SIZE ${OUT}/cli_take.wav take_size)
if(NOT rc EQUAL 0 OR NOT out MATCHES "no output written" OR NOT take_size EQUAL 88244)  # 1 s of 16-bit mono
  message(FATAL_ERROR "render take_writer (${rc}): ${out}${err}, take of ${take_size} bytes")
endif()
execute_process(COMMAND ${PLUGHOST} render take_writer --out-pins "" ${X} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err STREQUAL "plughost: --out needs output pins\n")
  message(FATAL_ERROR "render take_writer with --out and no output pins (${rc}): ${err}")
endif()

# A feeding module: the sample bank loads the take and its link feeds the voice, which
# plays it while the test signal on its gate is high.
run(TRUE render bank_voice --in-pins 2 --out ${OUT}/cli_voice.wav --seconds 0.5 --feed wave_bank
  --feed-set "Sample 1=${OUT}/cli_take.wav" --feed-wire 0=0 --set Active=ON)
if(NOT OUTPUT MATCHES "peak 0\\.[0-9]*[1-9]")
  message(FATAL_ERROR "render bank_voice fed by wave_bank: ${OUTPUT}")
endif()
run(TRUE render bank_voice --in-pins 2 --out ${OUT}/cli_voice.wav --seconds 0.5 --set Active=ON)
if(NOT OUTPUT MATCHES "peak 0\\.000000")
  message(FATAL_ERROR "render bank_voice without a bank: ${OUTPUT}")
endif()
set(V render bank_voice --in-pins 1 ${X})
refuse("--feed-set and --feed-wire need --feed MODULE" ${V} --feed-wire 0=0)
refuse("--feed-wire needs OUT=IN, got '0'" ${V} --feed wave_bank --feed-wire 0)
refuse("--feed-wire '0=3' joins pins of different types" ${V} --feed wave_bank --feed-wire 0=3)
refuse("no output pin named 'Sample 1'" ${V} --feed wave_bank --feed-wire "Sample 1=0")
refuse("no pin row 40" ${V} --feed wave_bank --feed-set 40=1)

# A dialog nobody scripted takes the standing answer from the environment: the preset
# store saves the values the paint command set, and with no answer nothing is written.
file(REMOVE ${OUT}/cli_preset.dlp)
set(P paint preset_vault --size 4x4 --out ${OUT}/cli_preset.png --set 0=0.5 --set 16=7)
execute_process(COMMAND ${PLUGHOST} ${P} --set save=0 RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR EXISTS ${OUT}/cli_preset.dlp)
  message(FATAL_ERROR "paint preset_vault without an answer (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PLUGHOST_DIALOG_ANSWER=${OUT}/cli_preset.dlp
  ${PLUGHOST} ${P} --set save=0 RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${OUT}/cli_preset.dlp preset HEX)
string(REPEAT "300d0a" 15 zeros)  # "0" CR LF
if(NOT rc EQUAL 0 OR NOT preset STREQUAL "302e350d0a${zeros}370d0a300d0a300d0a")  # 0.5, 15 x 0, 7, 0, 0
  message(FATAL_ERROR "paint preset_vault answered (${rc}): ${err} wrote '${preset}'")
endif()
