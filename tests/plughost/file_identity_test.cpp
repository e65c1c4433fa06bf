// Which file a name stands for, and replacing a file whole: what render's refusals and its
// output rest on.
#include "plughost/file_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace plughost;

namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file_identity_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder_;
};

TEST_F(FileIdentityTest, NamesOfOneFileOrOnePlaceCompareEqual) {
  const std::string file = Write("a.wav", "a");
  Write("b.wav", "b");
  ASSERT_EQ(symlink(file.c_str(), (folder_ + "/soft.wav").c_str()), 0);
  ASSERT_EQ(symlink("soft.wav", (folder_ + "/chain.wav").c_str()), 0);
  ASSERT_EQ(link(file.c_str(), (folder_ + "/hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("new.wav", (folder_ + "/dangling.wav").c_str()), 0);
  fs::create_directories(folder_ + "/sub");
  const std::string up = folder_ + "/sub/..";
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {file, up + "/a.wav", true},
      {file, folder_ + "/soft.wav", true},
      {file, folder_ + "/chain.wav", true},
      {file, folder_ + "/hard.wav", true},
      {file, folder_ + "/b.wav", false},
      // Not there yet: the same folder and name.
      {folder_ + "/new.wav", up + "/new.wav", true},
      {folder_ + "/new.wav", folder_ + "/dangling.wav", true},
      {folder_ + "/new.wav", folder_ + "/newer.wav", false},
      {folder_ + "/new.wav", folder_ + "/sub/new.wav", false},
      // Nor its folder: the names, made absolute.
      {folder_ + "/no/new.wav", folder_ + "/sub/../no/./new.wav", true},
      {folder_ + "/no/new.wav", folder_ + "/no/other.wav", false},
      // A file and a name of no file are never one.
      {file, folder_ + "/new.wav", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(SamePlace(PlaceOf(c.a), PlaceOf(c.b)), c.same);
    EXPECT_EQ(SamePlace(PlaceOf(c.b), PlaceOf(c.a)), c.same);
  }
  // Relative names from the working folder.
  const fs::path working = fs::current_path();
  fs::current_path(folder_);
  EXPECT_TRUE(SamePlace(PlaceOf("a.wav"), PlaceOf(file)));
  EXPECT_TRUE(SamePlace(PlaceOf("./new.wav"), PlaceOf(folder_ + "/new.wav")));
  fs::current_path(working);
}

TEST_F(FileIdentityTest, LinkTargetFollowsAChainToItsEnd) {
  const std::string file = Write("a.wav", "a");
  ASSERT_EQ(symlink(file.c_str(), (folder_ + "/soft.wav").c_str()), 0);
  ASSERT_EQ(symlink("soft.wav", (folder_ + "/chain.wav").c_str()), 0);
  ASSERT_EQ(symlink("sub/new.wav", (folder_ + "/dangling.wav").c_str()), 0);
  ASSERT_EQ(symlink("loop.wav", (folder_ + "/loop.wav").c_str()), 0);
  EXPECT_EQ(LinkTarget(file), file);
  EXPECT_EQ(LinkTarget(folder_ + "/chain.wav"), file);
  EXPECT_EQ(LinkTarget(folder_ + "/dangling.wav"), folder_ + "/sub/new.wav");
  EXPECT_EQ(LinkTarget(folder_ + "/loop.wav"), folder_ + "/loop.wav");
  EXPECT_EQ(LinkTarget(folder_ + "/none.wav"), folder_ + "/none.wav");
}

// A chain that does not end within the system's 40 links names no file: LinkTarget gave the
// link it stopped at, and the output replaced that link. The name stays as given, and it is
// unusable for the same reason the system gives.
TEST_F(FileIdentityTest, AChainThatNeverEndsNamesNoFile) {
  const std::string file = Write("end.wav", "a");
  ASSERT_EQ(symlink("mb", (folder_ + "/ma").c_str()), 0);
  ASSERT_EQ(symlink("mc", (folder_ + "/mb").c_str()), 0);
  ASSERT_EQ(symlink("ma", (folder_ + "/mc").c_str()), 0);
  // c0 -> c1 -> ... -> cN -> end.wav: N + 1 links.
  auto chain = [&](int links) {
    const std::string prefix = folder_ + "/c" + std::to_string(links) + "_";
    for (int i = 0; i < links; ++i) {
      const std::string to = i + 1 < links ? prefix + std::to_string(i + 1) : file;
      EXPECT_EQ(symlink(to.c_str(), (prefix + std::to_string(i)).c_str()), 0);
    }
    return prefix + "0";
  };
  struct Case {
    std::string name, target;
    bool usable;
  };
  const std::string forty = chain(40), forty_one = chain(41);
  for (const Case& c : {Case{folder_ + "/ma", folder_ + "/ma", false}, Case{forty, file, true},
                        Case{forty_one, forty_one, false}, Case{file, file, true},
                        Case{folder_ + "/free.wav", folder_ + "/free.wav", true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinkTarget(c.name), c.target);
    EXPECT_EQ(UnusableName(c.name).empty(), c.usable) << UnusableName(c.name);
  }
  EXPECT_EQ(UnusableName(folder_ + "/ma"), "Too many levels of symbolic links");
}

// The output is written beside its place and moved over it whole: the file the link names
// is replaced, the link stays, and so do the file's permissions.
TEST_F(FileIdentityTest, AFileBesideTakesTheTargetsPlaceWhole) {
  const std::string target = Write("out.wav", "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = folder_ + "/link.wav";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string error;
  const std::string beside = MakeFileBeside(LinkTarget(link), &error);
  ASSERT_FALSE(beside.empty()) << error;
  EXPECT_EQ(fs::path(beside).parent_path(), fs::path(folder_));
  EXPECT_EQ(Read(target), "old");
  std::ofstream(beside, std::ios::binary) << "new";
  ASSERT_TRUE(MoveOver(beside, LinkTarget(link), &error)) << error;
  EXPECT_EQ(Read(target), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(beside));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Never a set-ID or sticky bit: written by root, the output would be a set-ID program.
  for (const mode_t mode : {04755, 06755, 02750, 01644}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    const std::string setid = MakeFileBeside(target, &error);
    ASSERT_EQ(stat(setid.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 0777);
    RemoveFile(setid);
    EXPECT_FALSE(fs::exists(setid));
  }

  // A new output gets the permissions of a new file.
  const mode_t mask = umask(022);
  const std::string fresh = MakeFileBeside(folder_ + "/fresh.wav", &error);
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // None where the folder is not.
  EXPECT_EQ(MakeFileBeside(folder_ + "/no/such.wav", &error), "");
  EXPECT_NE(error, "");
}

TEST_F(FileIdentityTest, DescriptorsAreComparedWithNames) {
  const std::string file = Write("a.wav", "a");
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(SameFile(IdentifyDescriptor(fileno(f)), Identify(file)));
  EXPECT_FALSE(SameFile(IdentifyDescriptor(fileno(f)), Identify(folder_)));
  std::fclose(f);
  EXPECT_FALSE(SameFile(IdentifyDescriptor(-1), Identify(file)));
}

}  // namespace
