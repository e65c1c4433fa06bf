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
