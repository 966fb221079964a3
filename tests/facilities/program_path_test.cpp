// The path a restart starts the program from: argv[0] as the system found it when the program started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/facilities/facilities.h"
#include "shell/facilities/rules/program_path.h"
#include "support/temp_folder.h"

namespace orvale::shell::rules {
namespace {

namespace fs = std::filesystem;

struct Folder : orvale::testing::TempFolder {
  Folder() : TempFolder("orvale-program-path") {}
};

// An executable shell script at `path` that writes `word` into `out` when run.
void write_program(const fs::path& path, const std::string& word, const fs::path& out) {
  fs::create_directories(path.parent_path());
  // written aside and renamed, so that the file is there only once it holds the word
  std::ofstream(path) << "#!/bin/sh\necho " << word << " > '" << out.string() << ".part' && mv '" << out.string()
                      << ".part' '" << out.string() << "'\n";
  fs::permissions(path, fs::perms::owner_all);
}

FileIdentity identity(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

TEST(ProgramPath, FoundAsTheSystemFoundItWhenTheProgramStarted) {
  Folder f;
  const fs::path root = f.path;
  const fs::path program = root / "opt/orvale/orvale";
  write_program(program, "orvale", root / "out");
  const auto running = identity(program);
  // on the search path: a folder without it, a file of that name that cannot run, another program of
  // that name, a link to the program, the program's own folder
  fs::create_directories(root / "empty");
  fs::create_directories(root / "opt/x");
  write_program(root / "noexec/orvale", "other", root / "out");
  fs::permissions(root / "noexec/orvale", fs::perms::owner_read | fs::perms::owner_write);
  write_program(root / "other/orvale", "other", root / "out");
  fs::create_directories(root / "links");
  fs::create_symlink(program, root / "links/orvale");
  const std::string r = root.string();

  struct Case {
    std::string argv0, cwd, search_path, expected;
  } cases[] = {
      {program.string(), "/", "", program.string()},
      {"./orvale", r + "/opt/orvale", "", r + "/opt/orvale/./orvale"},
      {"opt/orvale/orvale", r, "", r + "/opt/orvale/orvale"},
      {"../orvale/orvale", r + "/opt/x", "", r + "/opt/x/../orvale/orvale"},
      // a link is kept as it is: an upgrade may point it at a new file
      {(root / "links/orvale").string(), "/", "", r + "/links/orvale"},
      {"orvale", "/", r + "/empty:" + r + "/noexec:" + r + "/other:" + r + "/opt/orvale", r + "/opt/orvale/orvale"},
      {"orvale", "/", r + "/empty:" + r + "/links:" + r + "/opt/orvale", r + "/links/orvale"},
      // an empty entry is the working folder, a relative one is relative to it
      {"orvale", r + "/opt/orvale", r + "/empty::/nowhere", r + "/opt/orvale/orvale"},
      {"orvale", r + "/opt", "/nowhere:orvale", r + "/opt/orvale/orvale"},
      // names that lead elsewhere, or nowhere: whoever started the program gave it another name
      {"orvale", "/", r + "/empty:" + r + "/other", ""},
      {(root / "other/orvale").string(), "/", "", ""},
      {"./orvale", r, "", ""},
      {"./orvale", "", "", ""},
      {"", r + "/opt/orvale", r + "/opt/orvale", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(program_path_from_argv0(c.argv0, c.cwd, c.search_path, running), c.expected)
        << "argv0 " << c.argv0 << ", cwd " << c.cwd << ", PATH " << c.search_path;
}

TEST(ProgramPath, ThisProcessIsFoundByTheNameItWasStartedWith) {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string own(exe, static_cast<std::size_t>(n));
  EXPECT_EQ(this_program_path(own), own);
  // a name that is not this program's: its own file all the same
  EXPECT_EQ(this_program_path("/bin/sh"), own);
  EXPECT_EQ(this_program_path(""), own);
}

// An upgrade writes the new version beside the old one and renames it over the old name: the running
// image's file is then deleted, and only the path it was started from leads to the new version.
TEST(ProgramPath, AProgramFileReplacedAfterTheStartIsStartedFromItsPath) {
  Folder f;
  const fs::path program = f.path / "bin/orvale";
  const fs::path out = f.path / "out";
  write_program(program, "old", out);
  const std::string path = program_path_from_argv0("orvale", "/", (f.path / "bin").string(), identity(program));
  ASSERT_EQ(path, program.string());

  write_program(f.path / "bin/.orvale.new", "new", out);
  fs::rename(f.path / "bin/.orvale.new", program);
  ASSERT_TRUE(start_program(path, {"orvale"}, {}));
  // the new run writes its word at once; the limit only ends a test that would never finish
  for (int i = 0; i < 3000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string word;
  std::ifstream(out) >> word;
  EXPECT_EQ(word, "new");
}

}  // namespace
}  // namespace orvale::shell::rules
