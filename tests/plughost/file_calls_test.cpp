// The host's record of the modules' file calls that failed: each failure is tied to the
// module the host handed its path, and told once per module, call and file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "plughost/host_services.h"

namespace {

using plughost::FailedFileCall;

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (const FailedFileCall& f : plughost::FailedFileCalls()) lines.push_back(f.Text());
  return lines;
}

TEST(FailedFileCalls, TiedToTheModuleGivenThePathAndToldOnce) {
  using namespace plughost;
  ClearFailedFileCalls();
  // Before render watches, nothing is kept.
  NoteModuleFile("take_writer", "/t/no/take.wav");
  NoteFileCallFailure(kFileCreate, ENOENT, "/t/no/take.wav");
  EXPECT_TRUE(FailedFileCalls().empty());

  WatchFileCalls();
  NoteModuleFile("take_writer", "/t/no/take.wav");
  NoteModuleFile("take_cue", "/t/config.txt");
  NoteModuleFile("wave_bank", "/t/config.txt");
  for (int i = 0; i < 3; ++i) NoteFileCallFailure(kFileCreate, ENOENT, "/t/no/take.wav");
  NoteFileCallFailure(kFileWrite, ENOSPC, "/t/config.txt");
  NoteFileCallFailure(kFileWrite, 0, "/t/config.txt");  // the same write, another reason
  NoteFileCallFailure(kFileClose, EIO, "/t/elsewhere");
  NoteFileCallFailure(kFileWrite, EBADF, "");  // a handle whose name is unknown
  // The host has said these already (a refused path, one too long for the calls).
  NoteFileCallFailure(kFileCreate, ENOENT, "");
  NoteFileCallFailure(kFileCreate, ENAMETOOLONG, std::string(300, 'x').c_str());
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "take_writer: cannot create '/t/no/take.wav': No such file or directory (3 times)",
                         "take_cue: cannot write '/t/config.txt': No space left on device (2 times)",
                         "wave_bank: cannot write '/t/config.txt': No space left on device (2 times)",
                         "a module: cannot close '/t/elsewhere': Input/output error",
                         "a module: cannot write a file: Bad file descriptor",
                     }));
  ClearFailedFileCalls();
}

// The table of distinct failures is fixed (it is filled on the audio thread): what does not
// fit is still counted.
TEST(FailedFileCalls, FailuresBeyondTheTableAreCounted) {
  using namespace plughost;
  ClearFailedFileCalls();
  WatchFileCalls();
  for (int i = 0; i < 70; ++i) NoteFileCallFailure(kFileCreate, ENOENT, ("/t/" + std::to_string(i)).c_str());
  NoteFileCallFailure(kFileCreate, ENOENT, "/t/0");
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 65u);
  EXPECT_EQ(lines.front(), "a module: cannot create '/t/0': No such file or directory (2 times)");
  EXPECT_EQ(lines.back(), "and 6 more failed file calls of the modules, not told apart");
  ClearFailedFileCalls();
}

}  // namespace
