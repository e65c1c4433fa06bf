# render and the files of its modules: no module may read or write the run's input or
# output, and the output takes its place only when the run succeeds. A refused run says so
# in one line, exits 1 and leaves every file byte for byte. Every run has a time limit, so
# that one that blocks (on a FIFO, say) fails the test instead of hanging it.
# (execute_process itself: a function's ARGN loses empty arguments, as in --in-pins "".)
set(F ${OUT}/cli_files)
file(REMOVE_RECURSE ${F})
file(MAKE_DIRECTORY ${F})

# The name and checksum of every file under DIR (hidden ones too): a refused run leaves
# this as it was, without a file of its own left beside the output.
function(folder_state var dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${dir}/* ${dir}/.*)
  list(SORT files)
  set(state "")
  foreach(f ${files})
    if(IS_SYMLINK ${f})
      file(READ_SYMLINK ${f} to)
      list(APPEND state "${f}->${to}")
    else()
      file(SHA256 ${f} sum)
      list(APPEND state "${f}=${sum}")
    endif()
  endforeach()
  set(${var} "${state}" PARENT_SCOPE)
endfunction()

# expect_refused(WHAT MESSAGE): the last run (rc, err) exited 1 with the one line
# "plughost: MESSAGE", and the folder is as BEFORE held it.
macro(expect_refused what message)
  folder_state(after ${F})
  if(NOT rc STREQUAL "1" OR NOT err STREQUAL "plughost: ${message}\n")
    message(FATAL_ERROR "${what}: expected exit 1 and 'plughost: ${message}', got (${rc}): ${err}")
  endif()
  if(NOT after STREQUAL before)
    message(FATAL_ERROR "${what}: the refused run changed files:\n${before}\n->\n${after}")
  endif()
endmacro()

set(no_file "refused, the module was given no file and nothing was written")
execute_process(COMMAND ${PLUGHOST} render space_reverb --seconds 0.5 --set OFF/ON=ON --out ${F}/s.wav
  RESULT_VARIABLE rc OUTPUT_QUIET TIMEOUT 60)
execute_process(COMMAND ${PLUGHOST} render space_reverb --seconds 2 --set OFF/ON=ON --out ${F}/in.wav
  RESULT_VARIABLE rc OUTPUT_QUIET TIMEOUT 60)
file(CREATE_LINK ${F}/s.wav ${F}/s_link.wav SYMBOLIC)
file(CREATE_LINK ${F}/s.wav ${F}/s_hard.wav)
file(CREATE_LINK ${F}/in.wav ${F}/in_link.wav SYMBOLIC)

# The bank's sample as the output: the run replaced it with a silent render. Whether the
# sample or the output is named through a link, a hard link or a relative name.
foreach(case
    "${F}/s.wav|s.wav|${F}/s.wav"
    "${F}/s_link.wav|s.wav|${F}/s_link.wav"
    "s_hard.wav|s.wav|./s_hard.wav"
    "${F}/s.wav|s_link.wav|${F}/s.wav"
    "${F}/s.wav|s_hard.wav|${F}/s.wav")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 sample)
  list(GET case 1 output)
  list(GET case 2 resolved)
  folder_state(before ${F})
  execute_process(COMMAND ${PLUGHOST} render bank_voice --in-pins "" --set Gate/Trigger=10 --set Active=ON
    --feed wave_bank --feed-set "Sample 1=${sample}" --feed-wire 0=0 --out ${output} --seconds 0.5
    WORKING_DIRECTORY ${F} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  expect_refused("the bank's sample ${sample} as the output ${output}"
    "wave_bank's file pin names '${resolved}', the same file as the output '${output}': ${no_file}")
endforeach()

# The cue's config as the output: the render wrote over it. Where there is none yet, the cue
# would write one and the render replace it: refused too, and none is made.
file(MAKE_DIRECTORY ${F}/cue ${F}/cue_new)
file(WRITE ${F}/cue/config.txt "D:\\takes\\\r\n")
foreach(folder cue cue_new)
  folder_state(before ${F})
  execute_process(COMMAND ${PLUGHOST} render take_cue --in-pins "" --out-pins "Gate Out" --out config.txt
    --seconds 0.1 WORKING_DIRECTORY ${F}/${folder} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 60)
  expect_refused("the cue's config in ${folder} as the output"
    "take_cue's named file names './config.txt', the same file as the output 'config.txt': ${no_file}")
endforeach()

# paint keeps its picture's file from the modules the same way (the cue reads its config
# when a setting opens its audio part).
folder_state(before ${F})
execute_process(COMMAND ${PLUGHOST} paint take_cue --size 4x4 --set Prefix=AB --out config.txt
  WORKING_DIRECTORY ${F}/cue RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
expect_refused("paint over the cue's config"
  "take_cue's named file names './config.txt', the same file as the output 'config.txt': ${no_file}")

# The preset store's dialogs hand it the file the user chose: where that was the picture,
# under any name, the save wrote the preset into it (the load read it) and paint then
# replaced it. The dialog is answered with a cancel and nothing is painted; an answer
# naming another file is saved as before.
file(MAKE_DIRECTORY ${F}/dialog)
file(WRITE ${F}/dialog/pic.png "old picture")
file(CREATE_LINK pic.png ${F}/dialog/pic_link.png SYMBOLIC)
foreach(case
    "save|${F}/dialog/pic.png|pic.png"
    "save|pic_link.png|${F}/dialog/pic.png"
    "save|new.png|new.png"
    "load|pic.png|${F}/dialog/pic_link.png")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 trigger)
  list(GET case 1 answer)
  list(GET case 2 output)
  set(dialog save)
  if(trigger STREQUAL "load")
    set(dialog open)
  endif()
  folder_state(before ${F})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PLUGHOST_DIALOG_ANSWER=${answer}
    ${PLUGHOST} paint preset_vault --size 40x40 --out ${output} --set ${trigger}=0
    WORKING_DIRECTORY ${F}/dialog RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  expect_refused("paint preset_vault --out ${output}, its ${trigger} dialog answered ${answer}"
    "preset_vault's ${dialog} dialog answered '${answer}', the same file as the output '${output}': refused, the module was given a cancel and nothing was written")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PLUGHOST_DIALOG_ANSWER=room.dlp
  ${PLUGHOST} paint preset_vault --size 40x40 --out pic.png --set save=0
  WORKING_DIRECTORY ${F}/dialog RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
file(STRINGS ${F}/dialog/room.dlp preset)
list(LENGTH preset lines)
file(READ ${F}/dialog/pic.png head LIMIT 4 HEX)
if(NOT rc STREQUAL "0" OR NOT lines EQUAL 19 OR NOT head STREQUAL "89504e47")
  message(FATAL_ERROR "paint preset_vault, its save dialog answered room.dlp (${rc}): ${err}, "
    "${lines} preset lines, picture ${head}")
endif()

# The recorder's take as the input: it truncated the input while render was reading it.
foreach(case
    "${F}/in.wav|${F}/in.wav|${F}/in.wav"
    "${F}/in_link.wav|in.wav|${F}/in_link.wav"
    "in.wav|${F}/in_link.wav|./in.wav")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 take)
  list(GET case 1 input)
  list(GET case 2 resolved)
  folder_state(before ${F})
  execute_process(COMMAND ${PLUGHOST} render take_writer --in ${input} --in-pins "Audio Left,Audio Right"
    --out-pins "" --set "Sample Filename=${take}" --set "Record / Trigger=10" --set Active=ON
    --set "Mono/Stereo Mode=Stereo" WORKING_DIRECTORY ${F} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err TIMEOUT 60)
  expect_refused("the recorder's take ${take} as the input ${input}"
    "take_writer's file pin names '${resolved}', the same file as the input '${input}': ${no_file}")
endforeach()

# A run that fails after the output's file beside it was made leaves nothing behind; paint
# left its old picture truncated where its write failed.
folder_state(before ${F})
execute_process(COMMAND ${PLUGHOST} render space_reverb --seconds 0.1 --out ${F}/s.wav --set Nothing=1
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
expect_refused("a failed render" "no input pin named 'Nothing'")
execute_process(COMMAND ${PLUGHOST} paint fader_rack --size 20x10 --out ${F}/pic.png RESULT_VARIABLE rc
  OUTPUT_QUIET TIMEOUT 60)
folder_state(before ${F})
execute_process(COMMAND ${PLUGHOST} paint fader_rack --size 20x10 --out ${F}/pic.png --set Nothing=1
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
expect_refused("a failed paint over a picture" "no pin named 'Nothing'")

# A loop of links as the output or the input names no file: the render replaced one of the
# links with its output. Refused, and every link stays.
file(MAKE_DIRECTORY ${F}/loop)
file(CREATE_LINK mb ${F}/loop/ma SYMBOLIC)
file(CREATE_LINK mc ${F}/loop/mb SYMBOLIC)
file(CREATE_LINK ma ${F}/loop/mc SYMBOLIC)
foreach(case
    "render|--out|cannot write 'ma': Too many levels of symbolic links"
    "render|--in|cannot read 'ma': Too many levels of symbolic links"
    "paint|--out|cannot write 'ma': Too many levels of symbolic links")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 command)
  list(GET case 1 option)
  list(GET case 2 message)
  if(command STREQUAL "paint")
    set(run paint fader_rack --size 20x10 --out ma)
  elseif(option STREQUAL "--out")
    set(run render space_reverb --seconds 0.1 --out ma)
  else()
    set(run render space_reverb --seconds 0.1 --in ma --out ${F}/loop.wav)
  endif()
  folder_state(before ${F})
  execute_process(COMMAND ${PLUGHOST} ${run} WORKING_DIRECTORY ${F}/loop RESULT_VARIABLE rc
    OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  expect_refused("${command} ${option} through a loop of links" "${message}")
endforeach()

# An interrupted render left its file beside the output, hundreds of megabytes of it, and
# said nothing. It is removed, the old output stays, one line says so and the exit status
# is the signal's (a new output is not written at all).
find_program(TIMEOUT_PROGRAM timeout)
if(TIMEOUT_PROGRAM)
  foreach(case "INT|2|old" "TERM|15|old" "HUP|1|old" "INT|2|new")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 signal)
    list(GET case 1 number)
    list(GET case 2 output)
    file(REMOVE_RECURSE ${F}/interrupted)
    file(MAKE_DIRECTORY ${F}/interrupted)
    set(kept "not written")
    if(output STREQUAL "old")
      file(WRITE ${F}/interrupted/out.wav "OLD")
      set(kept "left as it was")
    endif()
    folder_state(before ${F}/interrupted)
    execute_process(COMMAND ${TIMEOUT_PROGRAM} --preserve-status -s ${signal} 0.5
      ${PLUGHOST} render space_reverb --seconds 86400 --block 1 --out out.wav
      WORKING_DIRECTORY ${F}/interrupted RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
    folder_state(after ${F}/interrupted)
    math(EXPR expected_rc "128 + ${number}")
    if(NOT rc STREQUAL "${expected_rc}" OR NOT after STREQUAL before OR
       NOT err STREQUAL "plughost: render interrupted by SIG${signal}: 'out.wav' ${kept}\n")
      message(FATAL_ERROR "render interrupted by SIG${signal} over an ${output} output: expected exit "
        "${expected_rc}, the folder as it was and one line, got (${rc}): ${err}\n${before}\n->\n${after}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${F}/interrupted)
endif()

# The standard output or error as the output: the summary or the messages went into the
# file over the header (paint's "wrote" line began its picture).
foreach(case
    "render|/dev/stdout|OUTPUT_FILE|standard output, which takes the summary of the render"
    "render|${F}/std.wav|OUTPUT_FILE|standard output, which takes the summary of the render"
    "render|/dev/stderr|ERROR_FILE|standard error, which takes the messages of the render"
    "paint|/dev/stdout|OUTPUT_FILE|standard output, which takes the summary of the paint"
    "paint|/dev/stderr|ERROR_FILE|standard error, which takes the messages of the paint")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 command)
  list(GET case 1 output)
  list(GET case 2 stream)
  list(GET case 3 why)
  if(command STREQUAL "paint")
    set(run paint fader_rack --size 20x10 --out ${output})
  else()
    set(run render space_reverb --seconds 0.2 --out ${output})
  endif()
  file(REMOVE ${F}/std.wav)
  if(stream STREQUAL "OUTPUT_FILE")
    execute_process(COMMAND ${PLUGHOST} ${run} OUTPUT_FILE ${F}/std.wav RESULT_VARIABLE rc ERROR_VARIABLE err
      TIMEOUT 60)
    file(SIZE ${F}/std.wav size)
  else()
    execute_process(COMMAND ${PLUGHOST} ${run} ERROR_FILE ${F}/std.wav RESULT_VARIABLE rc OUTPUT_VARIABLE out
      TIMEOUT 60)
    file(READ ${F}/std.wav err)
    set(size 0)
  endif()
  if(NOT rc STREQUAL "1" OR NOT err STREQUAL "plughost: output '${output}' is the ${why}\n" OR NOT size EQUAL 0)
    message(FATAL_ERROR "${command} --out ${output} as ${stream} (${rc}): ${err}, ${size} bytes written")
  endif()
endforeach()
file(REMOVE ${F}/std.wav)

# A FIFO as the recorder's take blocked its first write for ever, and one as the preset
# store's dialog answer its open: the take is not made, the dialog is answered as a cancel.
execute_process(COMMAND mkfifo ${F}/fifo RESULT_VARIABLE ignored ERROR_QUIET)

# A module's file that could not be made or written was a silent success: a take in a folder
# that is not there, or into a FIFO, was never made, and on a full disk the take's header
# claimed more than the file held and the cue's config.txt stayed empty. The run goes on as
# the module does, then names the module, the file and the reason in one line and exits 1.
# A file size limit (SIGXFSZ ignored, so the write fails with EFBIG) stands for the full
# disk, which only root could make. Each run goes through sh, which takes the empty
# arguments a CMake list would lose.
# Cases: name|folder to run in|size limit in bytes, or -|render's arguments for sh|line
file(MAKE_DIRECTORY ${F}/full ${F}/full_cue)
set(take "take_writer --in-pins 'Audio Left,Audio Right' --out-pins '' --set Active=ON --set 'Record / Trigger=5'")
foreach(case
    "missing folder|${F}|-|${take} --set 'Record Time(s)=2' --seconds 3 --set 'Sample Filename=${F}/no/such/take.wav'|take_writer: cannot create '${F}/no/such/take.wav': No such file or directory \\(130 times\\)"
    "FIFO|${F}|-|${take} --seconds 2 --set 'Sample Filename=${F}/fifo'|take_writer: cannot create '${F}/fifo': not a regular file \\([0-9]+ times\\)"
    "full disk take|${F}/full|53248|${take} --set 'Record Time(s)=2' --seconds 3 --set 'Sample Filename=${F}/full/take.wav'|take_writer: cannot write '${F}/full/take.wav': File too large \\([0-9]+ times\\)"
    "full disk config|${F}/full_cue|0|take_cue --in-pins '' --out-pins '' --seconds 0.1|take_cue: cannot write './config.txt': File too large")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 folder)
  list(GET case 2 limit)
  list(GET case 3 args)
  list(GET case 4 line)
  set(limited "")
  if(NOT limit STREQUAL "-")
    set(limited "prlimit --fsize=${limit}")
  endif()
  execute_process(COMMAND sh -c "trap '' XFSZ; exec ${limited} \"$0\" render ${args}" ${PLUGHOST}
    WORKING_DIRECTORY ${folder} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc STREQUAL "1" OR NOT out MATCHES "no output written" OR NOT err MATCHES "^plughost: ${line}\n$")
    message(FATAL_ERROR "render ${name} (${rc}): ${out}${err}")
  endif()
endforeach()
# The full disk's take is cut where the disk filled; the cue made its config.txt empty and
# went on with its default folder.
file(SIZE ${F}/full/take.wav take_size)
file(SIZE ${F}/full_cue/config.txt config_size)
if(NOT take_size EQUAL 53248 OR NOT config_size EQUAL 0)
  message(FATAL_ERROR "full disk: take of ${take_size} bytes, config.txt of ${config_size}")
endif()
# A run whose module could not make its file has failed, so its own output stays as it was:
# the cue, whose config.txt is a folder, rendering its gate into an old output.
file(MAKE_DIRECTORY ${F}/cue_blocked/config.txt)
file(WRITE ${F}/cue_blocked/old.wav "OLD")
folder_state(before ${F}/cue_blocked)
execute_process(COMMAND ${PLUGHOST} render take_cue --in-pins "" --out-pins "Gate Out" --seconds 0.1 --out old.wav
  WORKING_DIRECTORY ${F}/cue_blocked RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
folder_state(after ${F}/cue_blocked)
if(NOT rc STREQUAL "1" OR NOT out STREQUAL ""
   OR NOT err MATCHES "^plughost: take_cue: cannot create './config.txt': Is a directory \\([0-9]+ times\\)\n$"
   OR NOT after STREQUAL before)
  message(FATAL_ERROR "render with a module file that failed (${rc}): ${out}${err}\n${before}\n->\n${after}")
endif()
# The cue asks for its folder each time it reads its config; render on Linux makes none (the
# stand-in makes folders only under the validator's test root), and that is no failure.
file(MAKE_DIRECTORY ${F}/cue_folder)
file(WRITE ${F}/cue_folder/config.txt "${F}/cue_folder/takes/\n")
execute_process(COMMAND ${PLUGHOST} render take_cue --in-pins "" --out-pins "" --seconds 0.1
  WORKING_DIRECTORY ${F}/cue_folder RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc STREQUAL "0" OR NOT err STREQUAL "" OR EXISTS ${F}/cue_folder/takes)
  message(FATAL_ERROR "render take_cue with its folder missing (${rc}): ${err}")
endif()

foreach(trigger save load)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PLUGHOST_DIALOG_ANSWER=${F}/fifo
    ${PLUGHOST} paint preset_vault --size 4x4 --out ${F}/preset.png --set ${trigger}=0
    RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "paint preset_vault, ${trigger} answered with a FIFO (${rc}): ${err}")
  endif()
endforeach()
file(REMOVE ${F}/fifo)  # the folder's checksums below would block on it

# A render that succeeds writes the file a link names, the link staying a link, also where
# the file is not there yet; the output keeps its permissions; nothing is left beside it.
file(MAKE_DIRECTORY ${F}/links)
file(WRITE ${F}/links/old.wav "old")
file(CHMOD ${F}/links/old.wav PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
file(CREATE_LINK old.wav ${F}/links/to_old.wav SYMBOLIC)
file(CREATE_LINK new.wav ${F}/links/to_new.wav SYMBOLIC)
foreach(name old new)
  execute_process(COMMAND ${PLUGHOST} render space_reverb --seconds 0.2 --out ${F}/links/to_${name}.wav
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  file(READ ${F}/links/${name}.wav head LIMIT 4 HEX)
  if(NOT rc STREQUAL "0" OR NOT head STREQUAL "52494646" OR NOT IS_SYMLINK ${F}/links/to_${name}.wav)
    message(FATAL_ERROR "render --out through a link to ${name}.wav (${rc}): ${err}")
  endif()
endforeach()
file(GLOB beside RELATIVE ${F}/links ${F}/links/* ${F}/links/.*)
list(SORT beside)
if(NOT beside STREQUAL "new.wav;old.wav;to_new.wav;to_old.wav")
  message(FATAL_ERROR "render --out through links left: ${beside}")
endif()
execute_process(COMMAND stat -c %a ${F}/links/old.wav OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "640")
  message(FATAL_ERROR "render --out: the output's permissions became ${mode}")
endif()

# The output keeps the permission bits, never the set-user-ID, set-group-ID or sticky bit:
# written by root, it was a set-ID program of root's.
foreach(case "4755|755" "6755|755" "2750|750" "1644|644")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 before_mode)
  list(GET case 1 expected)
  file(WRITE ${F}/links/setid.wav "old")
  execute_process(COMMAND chmod ${before_mode} ${F}/links/setid.wav)
  execute_process(COMMAND ${PLUGHOST} render space_reverb --seconds 0.1 --out ${F}/links/setid.wav
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
  execute_process(COMMAND stat -c %a ${F}/links/setid.wav OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc STREQUAL "0" OR NOT mode STREQUAL "${expected}")
    message(FATAL_ERROR "render over a file of mode ${before_mode} (${rc}): mode ${mode}, expected ${expected}: ${err}")
  endif()
endforeach()

# A file the user may not write, in a folder where a new file could take its place: the
# rename replaced it. Refused, and kept. (As root, the run is made as nobody; a root can
# write any file.)
file(MAKE_DIRECTORY ${F}/readonly)
execute_process(COMMAND chmod 777 ${F}/readonly)
file(WRITE ${F}/readonly/ro.wav "OLD")
execute_process(COMMAND chmod 444 ${F}/readonly/ro.wav)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(as_user "")
if(uid STREQUAL "0")
  find_program(SETPRIV_PROGRAM setpriv)
  if(SETPRIV_PROGRAM)
    set(as_user ${SETPRIV_PROGRAM} --reuid=65534 --regid=65534 --clear-groups)
    execute_process(COMMAND ${as_user} ${PLUGHOST} list RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    if(NOT rc STREQUAL "0")
      set(as_user "")  # nobody cannot reach the build here
    endif()
  endif()
endif()
if(NOT uid STREQUAL "0" OR as_user)
  foreach(command render paint)
    if(command STREQUAL "paint")
      set(run paint fader_rack --size 20x10 --out ro.wav)
    else()
      set(run render space_reverb --seconds 0.1 --out ro.wav)
    endif()
    folder_state(before ${F})
    execute_process(COMMAND ${as_user} ${PLUGHOST} ${run} WORKING_DIRECTORY ${F}/readonly RESULT_VARIABLE rc
      OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
    expect_refused("${command} over a read-only file" "output 'ro.wav' is read-only")
  endforeach()
endif()
