// The Linux stand-ins for the Windows file calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/test_control.h"
#include "platform/win_files.h"
#include "platform/win_folders.h"

namespace {

class WinFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/win_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    platform::test::SetRootFolder("");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

TEST_F(WinFilesTest, WriteSeekAndReadBack) {
  const std::string path = folder_ + "/a.bin";
  HFILE out = _lcreat(path.c_str(), 0);
  ASSERT_NE(out, HFILE_ERROR);
  EXPECT_EQ(_lwrite(out, "0123456789", 10), 10u);
  EXPECT_EQ(_lclose(out), 0);

  HFILE in = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(in, HFILE_ERROR);
  EXPECT_EQ(_llseek(in, 0, FILE_END), 10);
  EXPECT_EQ(_llseek(in, 4, FILE_BEGIN), 4);
  char buffer[16] = {};
  EXPECT_EQ(_lread(in, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "456");
  EXPECT_EQ(_llseek(in, 1, FILE_CURRENT), 8);
  // Fewer bytes only at the end of the file, then none.
  EXPECT_EQ(_lread(in, buffer, 16), 2u);
  EXPECT_EQ(_lread(in, buffer, 16), 0u);
  EXPECT_EQ(_llseek(in, -1, FILE_BEGIN), HFILE_ERROR);
  EXPECT_EQ(_lclose(in), 0);
}

TEST_F(WinFilesTest, OpensOnlyRegularFiles) {
  const std::string fifo = folder_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Neither blocks waiting for a writer nor opens.
  EXPECT_EQ(_lopen(fifo.c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen(folder_.c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen("/dev/zero", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen((folder_ + "/none").c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(_lopen(nullptr, OF_READ), HFILE_ERROR);
}

// A take named after a FIFO blocked its first write for ever; a device or folder is no take
// either. Each is refused at once and left as it was; a regular file, also through a link,
// is still created or truncated.
TEST_F(WinFilesTest, CreatesOnlyRegularFiles) {
  const std::string fifo = folder_ + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string to_fifo = folder_ + "/to_pipe";
  ASSERT_EQ(symlink(fifo.c_str(), to_fifo.c_str()), 0);
  for (const std::string& name : {fifo, to_fifo, folder_, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(_lcreat(name.c_str(), 0), HFILE_ERROR);
  }
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string file = folder_ + "/take.wav", link = folder_ + "/take_link.wav";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  for (const std::string& name : {file, link}) {
    SCOPED_TRACE(name);
    const HFILE out = _lcreat(name.c_str(), 0);
    ASSERT_NE(out, HFILE_ERROR);
    EXPECT_EQ(_llseek(out, 0, FILE_END), 0);  // truncated
    EXPECT_EQ(_lwrite(out, "abcd", 4), 4u);   // and blocking again: every byte written
    EXPECT_EQ(_lclose(out), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
  }
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WinFilesTest, WindowsPathsMapUnderTheRootFolder) {
  platform::test::SetRootFolder(folder_);
  std::filesystem::create_directories(folder_ + "/C/takes");
  HFILE out = _lcreat("C:\\takes\\one.wav", 0);
  ASSERT_NE(out, HFILE_ERROR);
  EXPECT_EQ(_lwrite(out, "abc", 3), 3u);
  _lclose(out);
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/C/takes/one.wav"));
  HFILE in = _lopen("C:\\takes\\one.wav", OF_READ);
  ASSERT_NE(in, HFILE_ERROR);
  char buffer[4] = {};
  EXPECT_EQ(_lread(in, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "abc");
  _lclose(in);
}

// A module holds an empty name when the host refused a path too long for its buffer.
// Without a root folder it must not land in the working folder; under one it maps onto the
// root itself, which must stay as it was.
TEST_F(WinFilesTest, AnEmptyNameOpensAndCreatesNothing) {
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  for (const bool rooted : {false, true}) {
    SCOPED_TRACE(rooted ? "under a root folder" : "in the working folder");
    platform::test::SetRootFolder(rooted ? folder_ : "");
    EXPECT_EQ(_lcreat("", 0), HFILE_ERROR);
    EXPECT_EQ(_lopen("", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen("", OF_READWRITE), HFILE_ERROR);
    EXPECT_FALSE(CreateDirectoryA("", nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
  }
  std::filesystem::current_path(working);
}

// The ANSI calls on Windows fail a name longer than MAX_PATH takes with its terminator (259
// characters), CreateDirectoryA one longer than 247, before looking at the disk; the
// stand-ins fail the same names, though Linux would take them. Names under the root
// folder, so that the name given has an exact length whatever the native folder's is.
TEST_F(WinFilesTest, NamesLongerThanWindowsTakesFail) {
  platform::test::SetRootFolder(folder_);
  const struct {
    std::size_t length;
    bool file_calls;  // _lcreat, _lopen, GetFileAttributesA
    bool folder;      // CreateDirectoryA
  } cases[] = {{247, true, true},   {248, true, false},  {259, true, false},
               {260, false, false}, {300, false, false}, {511, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters");
    // "C:\" and folders of at most 100 characters, then a name that makes up the length.
    std::string name = "C:", native = folder_ + "/C";
    while (c.length - name.size() > 110) {
      name += "\\" + std::string(99, 'd');
      native += "/" + std::string(99, 'd');
    }
    std::filesystem::create_directories(native);
    name += "\\" + std::string(c.length - name.size() - 1, 'f');
    ASSERT_EQ(name.size(), c.length);

    const HFILE created = _lcreat(name.c_str(), 0);
    EXPECT_EQ(created != HFILE_ERROR, c.file_calls);
    if (created != HFILE_ERROR) _lclose(created);
    // The file is there for the calls that read it, whether _lcreat made it or not.
    const std::string file = platform::test::MapPath(name.c_str());
    { std::ofstream(file) << "x"; }
    const HFILE opened = _lopen(name.c_str(), OF_READ);
    EXPECT_EQ(opened != HFILE_ERROR, c.file_calls);
    if (opened != HFILE_ERROR) _lclose(opened);
    EXPECT_EQ(GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES, c.file_calls);
    std::filesystem::remove(file);

    EXPECT_EQ(CreateDirectoryA(name.c_str(), nullptr) != 0, c.folder);
    EXPECT_EQ(std::filesystem::is_directory(file), c.folder);
    std::filesystem::remove_all(folder_ + "/C");
  }
}

// A take that could not be made or written was a silent success: each failed create, write
// and close reaches the observer with its reason and the name the handle was created with,
// the calls' results staying what they were; a call that succeeds reports nothing.
std::vector<platform::test::FileCallFailure>& Observed() {
  static std::vector<platform::test::FileCallFailure> failures;
  return failures;
}
void Observe(const platform::test::FileCallFailure& f) { Observed().push_back(f); }

TEST_F(WinFilesTest, FailedCallsReachTheObserver) {
  using platform::test::FileCall;
  const std::string fifo = folder_ + "/pipe", take = folder_ + "/take.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Writes past 16 bytes fail (EFBIG) instead of killing the process.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  const struct rlimit small = {16, saved.rlim_max};
  Observed().clear();
  platform::test::SetFileCallObserver(&Observe);

  const HFILE file = _lcreat(take.c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call gave its failure result
    FileCall kind;
    int error;
    std::string path;
  };
  const Case cases[] = {
      {"create in a missing folder", [&] { return _lcreat((folder_ + "/no/take.wav").c_str(), 0) == HFILE_ERROR; },
       FileCall::kCreate, ENOENT, folder_ + "/no/take.wav"},
      {"create over a FIFO", [&] { return _lcreat(fifo.c_str(), 0) == HFILE_ERROR; }, FileCall::kCreate,
       platform::test::kNotRegularFile, fifo},
      {"create over a folder", [&] { return _lcreat(folder_.c_str(), 0) == HFILE_ERROR; }, FileCall::kCreate,
       EISDIR, folder_},
      {"write that stops short", [&] { return _lwrite(file, "0123456789abcdefXYZ", 19) == 0xFFFFFFFFu; },
       FileCall::kWrite, EFBIG, take},
      {"write past the limit", [&] { return _lwrite(file, "X", 1) == 0xFFFFFFFFu; }, FileCall::kWrite, EFBIG, take},
      {"close of a handle not open", [&] { return _lclose(file + 100) == HFILE_ERROR; }, FileCall::kClose, EBADF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observed().clear();
    EXPECT_TRUE(c.call());
    ASSERT_EQ(Observed().size(), 1u);
    EXPECT_EQ(Observed()[0].call, c.kind);
    EXPECT_EQ(Observed()[0].error, c.error);
    EXPECT_EQ(std::string(Observed()[0].path), c.path);
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  sigaction(SIGXFSZ, &previous, nullptr);

  // Calls that succeed say nothing; the name goes with the handle's close.
  Observed().clear();
  EXPECT_EQ(_llseek(file, 0, FILE_BEGIN), 0);
  EXPECT_EQ(_lwrite(file, "abcd", 4), 4u);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_TRUE(Observed().empty());
  EXPECT_EQ(_lclose(file), HFILE_ERROR);
  ASSERT_EQ(Observed().size(), 1u);
  EXPECT_STREQ(Observed()[0].path, "");

  // Without an observer a failure goes nowhere.
  platform::test::SetFileCallObserver(nullptr);
  Observed().clear();
  EXPECT_EQ(_lcreat(fifo.c_str(), 0), HFILE_ERROR);
  EXPECT_TRUE(Observed().empty());
}

}  // namespace
