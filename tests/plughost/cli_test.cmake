# The command line: list, info, render and its one-line errors.
include(${CMAKE_CURRENT_LIST_DIR}/../common/plughost_run.cmake)

# A WAV file's bytes from its "data" chunk on, in hex: the samples, without the PEAK
# chunk's time stamp.
function(wav_samples var file)
  file(READ ${file} wav HEX)
  string(FIND "${wav}" "64617461" at)  # "data"
  string(SUBSTRING "${wav}" ${at} -1 data)
  set(${var} "${data}" PARENT_SCOPE)
endfunction()

# refuse(MESSAGE arg...): the command exits 1 with exactly the one line "plughost: MESSAGE",
# in time: a command that blocks (on a FIFO, say) is stopped and fails the test.
# A fresh folder under `base`, padded with folders of d's so that the folder and `file`
# together make a full path of exactly `length` characters; its name goes into `var`.
function(padded_folder var base file length)
  set(folder ${base})
  file(REMOVE_RECURSE ${folder})
  string(LENGTH "${folder}${file}" pad)
  math(EXPR pad "${length} - ${pad}")
  while(pad GREATER 0)
    set(piece ${pad})
    if(pad GREATER 101)
      set(piece 60)
    endif()
    math(EXPR letters "${piece} - 1")
    string(REPEAT d ${letters} part)
    string(APPEND folder /${part})
    math(EXPR pad "${pad} - ${piece}")
  endwhile()
  file(MAKE_DIRECTORY ${folder})
  set(${var} ${folder} PARENT_SCOPE)
endfunction()

function(refuse message)
  execute_process(COMMAND ${PLUGHOST} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT rc STREQUAL "1" OR NOT err STREQUAL "plughost: ${message}\n")
    message(FATAL_ERROR "plughost ${ARGN}: expected exit 1 and 'plughost: ${message}', got (${rc}): ${err}")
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
  wav_samples(data ${OUT}/cli_long_out.wav)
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

# An output that is the input under any name, or that is no regular file, is refused before
# anything is read or written: the input keeps every byte.
file(CREATE_LINK ${OUT}/cli_long_in.wav ${OUT}/cli_link.wav SYMBOLIC)
file(CREATE_LINK ${OUT}/cli_long_in.wav ${OUT}/cli_hard.wav)
file(SHA256 ${OUT}/cli_long_in.wav input_before)
set(same "is the same file as input '${OUT}/cli_long_in.wav'")
set(R render space_reverb --in ${OUT}/cli_long_in.wav --seconds 0.1)
foreach(case
    "${OUT}/cli_long_in.wav|${same}"
    "${OUT}/../plughost/cli_long_in.wav|${same}"
    "${OUT}/cli_link.wav|${same}"
    "${OUT}/cli_hard.wav|${same}"
    "${OUT}/cli_fifo|is not a regular file"
    "${OUT}|is not a regular file")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 output)
  list(GET case 1 why)
  refuse("output '${output}' ${why}" ${R} --out ${output})
endforeach()
file(SHA256 ${OUT}/cli_long_in.wav input_after)
if(NOT input_after STREQUAL input_before)
  message(FATAL_ERROR "a refused render changed its input")
endif()
refuse("output '${OUT}/cli_fifo' is not a regular file" render space_reverb --seconds 0.1 --out ${OUT}/cli_fifo)
refuse("output '${OUT}/cli_fifo' is not a regular file" paint dial_pointer --size 4x4 --out ${OUT}/cli_fifo)
refuse("output '${OUT}' is not a regular file" paint dial_pointer --size 4x4 --out ${OUT})

# Numbers: plain decimals only, read the same way by every option and setting of every
# command (no hexadecimal, no spaces around, nothing that is not finite).
set(D paint dial_pointer --size 4x4 --out ${OUT}/cli_dial.png)
refuse("bad value for --seconds: '0x10'" render space_reverb ${X} --seconds 0x10)
refuse("bad value for --seconds: ' 1'" render space_reverb ${X} --seconds " 1")
refuse("bad value for --block: '64 '" render space_reverb ${X} --block "64 ")
refuse("bad value for --rate: '1e999'" render space_reverb ${X} --rate 1e999)
refuse("bad value ' 5' for pin 'Time'" render space_reverb ${X} --set "Time= 5")
refuse("bad value '0x1' for pin 'OFF/ON'" render space_reverb ${X} --set OFF/ON=0x1)
refuse("no input pin named ' 9'" render space_reverb ${X} --set " 9=1")
refuse("value '1e999' for pin 'Stereo Mode' is not a finite number"
  render bank_voice --in-pins 2 ${X} --feed wave_bank --feed-wire 0=0 --feed-set "Stereo Mode=1e999")
refuse("value 'nan' for pin 'Rand Min' is not a finite number" ${D} --set "Rand Min=nan")
refuse("value 'inf' for pin 'Rand Min' is not a finite number" ${D} --set "Rand Min=inf")
refuse("value '1e999' for pin 'Rand Min' is not a finite number" ${D} --set "Rand Min=1e999")
refuse("bad value '0x10' for pin 'Mode'" ${D} --set Mode=0x10)
refuse("bad --size ' 10x10': give WxH, each side 1 to 16384" ${D} --size " 10x10")
refuse("bad --size '10x10 ': give WxH, each side 1 to 16384" ${D} --size "10x10 ")
refuse("bad --size '0x10x10': give WxH, each side 1 to 16384" ${D} --size 0x10x10)
foreach(seed " 3" -1 0x10 1.5 18446744073709551616)
  refuse("bad value for --seed: '${seed}' (a whole number from 0 to 18446744073709551615)"
    validate range_mapper --seed ${seed})
endforeach()
refuse("bad value for --level: ' 3'" validate range_mapper --level " 3")
refuse("bad value for --rate: 'inf'" validate range_mapper --rate inf)
run(TRUE render space_reverb ${X} --seconds 1e-1 --block 6.4e1 --rate +8000 --set Mode=1.5e1 --set Time=.5)
run(TRUE ${D} --size 1e1x8. --set "Rand Min=-2.5E-1" --set 0=3)

# Control characters in an argument or a file name never break an error into lines, whichever
# part of the command line refuses it: each becomes a space.
file(MAKE_DIRECTORY "${OUT}/cli_two\nlines")
refuse("bad value '1 2' for pin 'Time'" render space_reverb ${X} --set "Time=1\n2")
refuse("bad value '1 e400' for pin 'Time'" render space_reverb ${X} --set "Time=1\re400")
refuse("no input pin named 'Ti me'" render space_reverb ${X} --set "Ti\tme=1")
refuse("output '${OUT}/cli_two lines' is not a regular file" render space_reverb --out "${OUT}/cli_two\nlines")
refuse("bad --size '4 x4': give WxH, each side 1 to 16384" ${D} --size "4\nx4")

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

# Samples that are not finite are counted in the summary: NaN adds nothing to a peak, so a
# broken output would read as a quiet one. The switched-off reverb passes its input on as it
# is: 3 such samples of the fixture (NaN in both channels of one frame, +Inf in one). A
# finite render's summary says nothing of them.
execute_process(COMMAND ${WAV_FIXTURE} non-finite ${OUT}/cli_nonfinite.wav RESULT_VARIABLE rc)
run(TRUE render space_reverb --in ${OUT}/cli_nonfinite.wav --out ${OUT}/cli_nonfinite_out.wav --set OFF/ON=OFF)
if(NOT rc EQUAL 0 OR NOT OUTPUT MATCHES "frames 4410, channels 2, rate 44100\npeak [^\n]*, last 0\\.5 s peak [^\n]*, non-finite 3\n$")
  message(FATAL_ERROR "render of 3 non-finite samples (${rc}): ${OUTPUT}")
endif()
run(TRUE render space_reverb ${X} --seconds 0.1)
if(OUTPUT MATCHES "non-finite" OR NOT OUTPUT MATCHES "last 0\\.5 s peak [^\n]*\\(-?[0-9.]+ dBFS\\)\n$")
  message(FATAL_ERROR "finite render: ${OUTPUT}")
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

# A full path of 515 characters does not fit the recorder's 512: cut, it named the
# neighbour keep.cfg, which the take overwrote. Refused, the take goes nowhere, and one line
# says so, however many blocks try; a validator sweep reports its refusals the same way.
padded_folder(long_folder ${OUT}/cli_long "/keep.cfg.wav" 515)
file(WRITE ${long_folder}/keep.cfg "keep")
execute_process(COMMAND ${PLUGHOST} render take_writer --in-pins "Audio Left,Audio Right" --out-pins ""
  --set "Sample Filename=${long_folder}/keep.cfg.wav" --set "Record / Trigger=5" --set Active=ON
  --set "Record Mode=Dynamic" --seconds 0.2 RESULT_VARIABLE rc ERROR_VARIABLE err)
file(READ ${long_folder}/keep.cfg kept)
file(GLOB beside RELATIVE ${long_folder} ${long_folder}/*)
if(NOT rc EQUAL 0 OR NOT kept STREQUAL "keep" OR NOT beside STREQUAL "keep.cfg"
   OR NOT err MATCHES "^plughost: take_writer: refused a file pin's full path of 515 characters [^\n]*\n$")
  message(FATAL_ERROR "render take_writer to a 515-character path (${rc}): ${err}; beside it: ${beside}")
endif()
run(TRUE validate take_writer --level 1 --rate 44100)
string(REGEX MATCHALL "plughost: take_writer: refused a file pin's" refusals "${ERRORS}")
list(LENGTH refusals refusals)
if(NOT refusals EQUAL 1)
  message(FATAL_ERROR "validate take_writer: ${refusals} refusal lines: ${ERRORS}")
endif()

# A full path that fits the recorder's buffer but is longer than the Windows file calls
# take (259 characters) was written on Linux and silently not on Windows: now neither build
# writes it, and one line says why.
foreach(length 259 260 300 511)
  padded_folder(long_folder ${OUT}/cli_ansi "/take.wav" ${length})
  execute_process(COMMAND ${PLUGHOST} render take_writer --in-pins "Audio Left,Audio Right" --out-pins ""
    --set "Sample Filename=${long_folder}/take.wav" --set "Record / Trigger=5" --set Active=ON
    --set "Record Mode=Dynamic" --seconds 0.2 RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(length LESS 260)
    set(expected_err "")
  else()
    set(expected_err "^plughost: take_writer: a file pin's full path of ${length} characters \\(\"[^\n]*\"\\) is longer than the file calls take \\(259 characters on Windows\\): the module can neither open nor create it\n$")
  endif()
  if(NOT rc EQUAL 0 OR (length LESS 260 AND (NOT EXISTS ${long_folder}/take.wav OR NOT err STREQUAL ""))
     OR (NOT length LESS 260 AND (EXISTS ${long_folder}/take.wav OR NOT err MATCHES "${expected_err}")))
    message(FATAL_ERROR "render take_writer to a ${length}-character path (${rc}): ${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT}/cli_ansi)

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
# Background loading: the bank hands each load to its GUI part, which reads the file and
# answers; render delivers the messages both ways as a host does, so the voice plays what it
# plays with Immediate loading, once the hand-over (two blocks) is done. The gate here opens
# after that: a transposer's copy of the test signal, silent through its pre-delay.
run(TRUE render transposer --in-pins Audio --out-pins Out --out ${OUT}/cli_late_gate.wav --seconds 0.6
  --set Active=ON --set System=C --set "Pre-Delay (ms)=100")
set(loaded "")
foreach(mode Immediate Background)
  run(TRUE render bank_voice --in ${OUT}/cli_late_gate.wav --in-pins 2 --out ${OUT}/cli_voice_${mode}.wav
    --feed wave_bank --feed-set "Sample 1=${OUT}/cli_take.wav" --feed-set "Loading System=${mode}"
    --feed-wire 0=0 --set Active=ON)
  if(NOT OUTPUT MATCHES "peak 0\\.[0-9]*[1-9]")
    message(FATAL_ERROR "render bank_voice, ${mode} loading: ${OUTPUT}")
  endif()
  wav_samples(data ${OUT}/cli_voice_${mode}.wav)
  if(loaded AND NOT data STREQUAL loaded)
    message(FATAL_ERROR "render bank_voice: Background loading plays other samples than Immediate")
  endif()
  set(loaded "${data}")
endforeach()

# A sample file the bank refuses (format tag 0xFFFE, as sox writes 24-bit files) leaves its
# slot silent, and the bank says nothing: render names the slot and the file in one line.
# The same samples with the plain PCM tag play, and no line is printed. A relative name is
# shown as the host resolved it. (Each expected line is a regular expression; - for none.)
execute_process(COMMAND ${WAV_FIXTURE} extensible ${OUT}/cli_s24_ext.wav RESULT_VARIABLE rc_ext)
execute_process(COMMAND ${WAV_FIXTURE} plain ${OUT}/cli_s24.wav RESULT_VARIABLE rc_plain)
if(NOT rc_ext EQUAL 0 OR NOT rc_plain EQUAL 0)
  message(FATAL_ERROR "wav_fixture failed (${rc_ext}, ${rc_plain})")
endif()
set(empty_slot "plughost: wave_bank: slot \"Sample 1\" ended the run without a sample:")
foreach(case
    "${OUT}/cli_s24_ext.wav|Immediate|${empty_slot} '${OUT}/cli_s24_ext.wav' was not loaded\n|peak 0\\.000000"
    "cli_s24_ext.wav|Background|${empty_slot} '[^'\n]*/cli_s24_ext.wav' was not loaded\n|peak 0\\.000000"
    "${OUT}/cli_s24.wav|Immediate|-|peak 0\\.[0-9]*[1-9]"
    "cli_s24.wav|Background|-|peak 0\\.[0-9]*[1-9]")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 sample)
  list(GET case 1 mode)
  list(GET case 2 line)
  list(GET case 3 level)
  execute_process(COMMAND ${PLUGHOST} render bank_voice --in-pins "" --set Gate/Trigger=10 --set Active=ON
    --feed wave_bank --feed-set "Sample 1=${sample}" --feed-set "Loading System=${mode}" --feed-wire 0=0
    --out ${OUT}/cli_bank_out.wav --seconds 0.5
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(line STREQUAL "-")
    set(line "")
  endif()
  if(NOT rc EQUAL 0 OR NOT out MATCHES "\n${level}" OR NOT err MATCHES "^${line}$")
    message(FATAL_ERROR "render bank_voice, Sample 1=${sample}, ${mode} loading (${rc}): ${out}${err}")
  endif()
endforeach()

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
