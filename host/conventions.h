// The conventions a module relies on beyond one operation: the host's shared tables, the
// resolving of file names, the messages between the two parts of an instance and when a
// part may be deleted. The operations themselves (thread and packing) are in
// host/records.h. What these conventions leave to the host (which folder file names
// resolve against, how long a table lives, when a message is delivered) is host policy;
// a module may not rely on it.
//
// Shared tables (AUDIO_HOST_SHARED_TABLE; audio thread)
//   call:   index   = size asked for, in 4-byte units (at least 1)
//           value   = address of an int32_t that receives 1 when the host has just
//                     created the table and 0 when it already existed; 0: not asked
//           pointer = the table's name, a NUL-terminated text
//           opt     = -1.0 (asks for a table kept for the host's lifetime)
//   result: the table's address, or 0 when there is none (no name, size 0, no memory,
//           or an existing table of that name smaller than the size asked for).
//   The same name gives the same block to every instance of every module for as long as
//   the host keeps the table; the tables belong to the host, and no module frees one. A
//   new table reads as zeros. Its address, and the address of any element, fits in 32
//   bits, as the records and link streams that carry such addresses require. The host
//   takes no lock on a table for the module: parts that share one on two threads make
//   their own hand-over safe.
//
// File pins (AUDIO_HOST_RESOLVE_PIN_FILE; audio thread)
//   call:   index = audio pin index of a text pin, value = length of the buffer in chars,
//           pointer = the buffer that receives the full path.
//   result: 0. The pin's text is resolved to a full path in the host's way and written
//   with its NUL when both fit within the length. A path that does not fit is never cut,
//   since the shorter path would name another file: the buffer receives an empty text
//   (the NUL alone), which names no file. So does a file the host keeps from its modules
//   (a stand-in host's own input or output). A length below 1 or a null buffer writes
//   nothing. A path that fits but is longer than the ANSI file calls take on Windows
//   (platform::kAnsiPathChars, 259) is written whole, and the host says so on stderr;
//   _lopen and _lcreat fail it on both builds.
//
// Named files (AUDIO_HOST_RESOLVE_FILE; audio thread)
//   call:   value = length of the buffer in wide characters (wchar_t), pointer = the
//           buffer, which holds the file's name ("config.txt") on entry, ended by '\0'
//           within the length; index = the name's address where it fits (32-bit
//           targets), not read.
//   result: 0. The name is resolved as a file pin's text is, and the path is written
//   back into the buffer as wide characters, ended by '\0', when both fit within the
//   length; a path that does not fit is never cut: the buffer receives an empty text.
//   A length below 1 or a null buffer writes nothing.
//
// Messages between the two parts of an instance
//   AUDIO_HOST_SEND_TO_GUI (index, value, pointer), called on the audio thread, reaches
//   the GUI part's OnAudioMessage as (value, index, pointer) on the GUI thread; and
//   GUI_HOST_SEND_TO_AUDIO, called on the GUI thread, reaches the audio part's
//   OnGuiMessage likewise on the audio thread, between process calls. The pointer-sized `value` carries addresses unchanged. A message is
//   never delivered inside the call that sends it. Each direction is first-in first-out,
//   and everything the sender wrote before a send is visible to the receiver when the
//   message arrives; memory a message points at stays the sender's, so the receiver
//   copies what it keeps. Messages to a part that does not exist, or no longer does, are
//   dropped.
//
// Deleting parts
//   The host deletes a part only through AUDIO_OP_CLOSE or GUI_OP_CLOSE, and the audio
//   part only between process calls. The two parts of an instance go in either order;
//   neither may reach into the other's memory once a close may have happened, except
//   through what a message handed over.
#pragma once
#include "host/records.h"
