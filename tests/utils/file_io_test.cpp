#include "libs/utils/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvale::utils {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvale-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::size_t entries(const fs::path& folder) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  fs::path dir;
};

// A missing folder is made only when asked; otherwise the replacement stops where the temporary file
// is made, and leaves nothing.
TEST_F(ReplaceFileTest, MissingFolderIsMadeOnlyWhenAsked) {
  const fs::path file = dir / "a" / "b" / "out.txt";
  auto refused = replace_file_atomically(file, "x", {.refuse_read_only = false, .create_folders = false});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->step, ReplaceFailure::Step::Create);
  EXPECT_EQ(refused->error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir / "a"));

  EXPECT_FALSE(replace_file_atomically(file, "x", {.refuse_read_only = false, .create_folders = true}));
  EXPECT_EQ(read(file), "x");
  EXPECT_EQ(entries(file.parent_path()), 1u);
}

// A replaced file keeps its permissions; a name left by an earlier temporary file is passed over.
TEST_F(ReplaceFileTest, ReplacesWholeContentAndKeepsTheMode) {
  const fs::path file = dir / "out.txt";
  { std::ofstream(file) << "old and longer"; }
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  for (int i = 0; i < 3; ++i) {
    std::ofstream(dir / ("out.txt.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i))) << "left";
  }
  EXPECT_FALSE(replace_file_atomically(file, "new", {}));
  EXPECT_EQ(read(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(dir), 4u);  // the file and the three names left before
}

}  // namespace
}  // namespace orvale::utils
