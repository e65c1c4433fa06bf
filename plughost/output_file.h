// The file a command writes as its result (render's WAV file, paint's PNG file), the same way
// for both: the name is checked before any work is done, the result is written into a new
// file beside it, and that file takes the name's place only once it is whole. A run that
// fails, is refused or is interrupted leaves the old file as it was and nothing beside it.
//
// Interrupted: SIGINT, SIGTERM or SIGHUP on Linux, Ctrl-C, Ctrl-Break or the console's
// closing on Windows. The file beside is removed, one line says what happened, and the
// process exits with 128 plus the signal's number (Windows: 130, 149 and 129). Only SIGKILL
// (or a crash) can leave the file beside: on Linux ".NAME.XXXXXX", on Windows
// "NAME.XXXXXX", in the output's folder, XXXXXX random.
#pragma once
#include <cstdio>
#include <string>

namespace plughost {

class OutputFile {
 public:
  // Checks `path` as the output of `command` ("render", "paint"), whose input is `input` (""
  // for none), makes the file beside it and arms the interruption handling. Refused in one
  // line (a std::runtime_error): a name that is not a regular file or a free name (a folder,
  // a device, a loop of links), the same file as the input, the process's standard output
  // or error, a file the user may not write (read-only on Windows), and on Windows a full
  // path longer than the file calls take.
  OutputFile(const std::string& command, const std::string& path, const std::string& input);
  ~OutputFile();  // removes the file beside unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The file beside, for a writer that opens files by name.
  const std::string& beside() const { return beside_; }
#ifdef _WIN32
  // The file beside open for writing ("wb"), whatever its length: its name may be longer
  // than the ANSI file calls take. The caller closes it before Commit.
  std::FILE* Stream();
#endif
  // Puts the file beside in the output's place; a std::runtime_error when it cannot.
  void Commit();

 private:
  std::string path_, target_, beside_;
  bool committed_ = false;
};

}  // namespace plughost
