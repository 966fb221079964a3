// The log line form, the level rules and the 50,000-byte rule of orvale.log.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/logging.h"

namespace orvale::shell {
namespace {

namespace fs = std::filesystem;

std::time_t march_first_2026_080509() { return 1772352309; }  // 2026-03-01T08:05:09Z

TEST(LogLine, HasTheExactForm) {
  EXPECT_EQ(format_log_line(march_first_2026_080509(), log::Level::Info, "orvale::plugins::config", "Config updated"),
            "[2026-03-01][08:05:09][\x1b[37mINFO\x1b[0m][orvale::plugins::config] Config updated");
  EXPECT_EQ(format_log_line(0, log::Level::Warn, "t", "m"), "[1970-01-01][00:00:00][\x1b[33mWARN\x1b[0m][t] m");
  EXPECT_EQ(format_log_line(0, log::Level::Error, "t", "m"), "[1970-01-01][00:00:00][\x1b[31mERROR\x1b[0m][t] m");
  EXPECT_EQ(format_log_line(0, log::Level::Debug, "t", "m"), "[1970-01-01][00:00:00][\x1b[37mDEBUG\x1b[0m][t] m");
}

TEST(LogLevels, InfoAndAboveExceptTheTagReaderBelowError) {
  struct Case {
    log::Level level;
    const char* target;
    bool passes;
  } cases[] = {
      {log::Level::Info, "orvale", true},        {log::Level::Warn, "orvale::plugins::db", true},
      {log::Level::Debug, "orvale", false},      {log::Level::Trace, "orvale", false},
      {log::Level::Info, "taglib", false},       {log::Level::Warn, "taglib::mpeg", false},
      {log::Level::Error, "taglib::mpeg", true}, {log::Level::Info, "taglibx", true},
  };
  for (const auto& c : cases) EXPECT_EQ(log_record_passes(c.level, c.target), c.passes) << c.target;
  EXPECT_EQ(page_level(log::Level::Trace), 1);
  EXPECT_EQ(page_level(log::Level::Info), 3);
  EXPECT_EQ(page_level(log::Level::Error), 5);
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orvale-log-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write_bytes(std::size_t n) {
    fs::create_directories(dir);
    std::ofstream(dir / "orvale.log") << std::string(n, 'x');
  }
  std::string contents() {
    std::ifstream in(dir / "orvale.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir;
};

TEST_F(LogFileTest, OpeningCreatesTheFolderAndAnEmptyFile) {
  LogFile file;
  ASSERT_TRUE(file.open((dir / "deep").string(), "orvale.log").ok());
  EXPECT_TRUE(fs::exists(dir / "deep" / "orvale.log"));
  EXPECT_EQ(fs::file_size(dir / "deep" / "orvale.log"), 0u);
}

TEST_F(LogFileTest, ALineThatWouldPassTheLimitStartsANewFile) {
  write_bytes(49'990);
  LogFile file;
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  EXPECT_EQ(file.size(), 49'990u);
  std::string line(29, 'y');  // 30 bytes with its line feed
  ASSERT_TRUE(file.write_line(line).ok());
  EXPECT_EQ(contents(), line + "\n");
}

TEST_F(LogFileTest, ALineThatFitsExactlyIsAppended) {
  write_bytes(49'970);
  LogFile file;
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  ASSERT_TRUE(file.write_line(std::string(29, 'y')).ok());
  EXPECT_EQ(fs::file_size(dir / "orvale.log"), 50'000u);
}

TEST_F(LogFileTest, AFullFileFromAnEarlierRunIsReplacedAtOpen) {
  write_bytes(60'000);
  LogFile file;
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  EXPECT_EQ(fs::file_size(dir / "orvale.log"), 0u);
}

TEST_F(LogFileTest, AnOverlongLineIsWrittenWholeIntoAnEmptyFile) {
  LogFile file;
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  std::string big(60'000, 'z');
  ASSERT_TRUE(file.write_line(big).ok());
  ASSERT_TRUE(file.write_line("next").ok());
  EXPECT_EQ(contents(), "next\n");
}

TEST_F(LogFileTest, ASecondInstanceNeverDeletesTheRunningInstancesFile) {
  write_bytes(49'990);
  std::chrono::steady_clock::time_point now{};
  LogFile running([&] { return now; });
  ASSERT_TRUE(running.open(dir.string(), "orvale.log").ok());
  ASSERT_TRUE(running.owns_file());
  LogFile second;
  ASSERT_TRUE(second.open(dir.string(), "orvale.log").ok());
  EXPECT_FALSE(second.owns_file());
  ASSERT_TRUE(second.write_line(std::string(100, 's')).ok());
  // The running instance's lines are still there, and its file was not replaced.
  EXPECT_EQ(contents().substr(0, 49'990), std::string(49'990, 'x'));
  // At its next look under the name the running instance counts the second's line.
  now += LogFile::kCheckInterval;
  ASSERT_TRUE(running.write_line("after").ok());
  EXPECT_EQ(contents(), "after\n");
}

// Between its looks under the name the owner counts the size itself, line feeds included: 500 lines
// of 100 bytes fill the file exactly, and the next line starts a new one.
TEST_F(LogFileTest, TheSizeCountedInTheProcessRotatesAtTheLimit) {
  const auto never = std::chrono::steady_clock::time_point{};
  LogFile file([&] { return never; });
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(file.write_line(std::string(99, 'a')).ok());
  EXPECT_EQ(fs::file_size(dir / "orvale.log"), 50'000u);
  EXPECT_EQ(file.size(), 50'000u);
  ASSERT_TRUE(file.write_line("next").ok());
  EXPECT_EQ(contents(), "next\n");
  EXPECT_EQ(file.size(), 5u);
}

// A log file removed, or moved away and replaced, while the program runs: from the owner's next look
// under the name on, its lines go to the file that has the name.
TEST_F(LogFileTest, TheOwnerFollowsTheNameAtItsNextLook) {
  struct Case {
    const char* name;
    const char* left_under_the_name;  // nullptr: nothing
  } cases[] = {{"removed", nullptr}, {"replaced", "other\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    std::chrono::steady_clock::time_point now{};
    LogFile file([&] { return now; });
    ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
    ASSERT_TRUE(file.write_line("before").ok());
    if (c.left_under_the_name) {
      fs::rename(dir / "orvale.log", dir / "orvale.log.1");
      std::ofstream(dir / "orvale.log") << c.left_under_the_name;
    } else {
      fs::remove(dir / "orvale.log");
    }
    now += LogFile::kCheckInterval;
    ASSERT_TRUE(file.write_line("after").ok());
    EXPECT_TRUE(file.owns_file());
    const std::string expected = std::string(c.left_under_the_name ? c.left_under_the_name : "") + "after\n";
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(file.size(), expected.size());
  }
}

// A restart starts the new run while the run before it still holds the lock: the new run takes the lock
// once the old one has ended, so it rotates the file from then on.
TEST_F(LogFileTest, TheRunAfterARestartTakesTheLockOnceTheRunBeforeEnds) {
  write_bytes(49'990);
  auto before = std::make_unique<LogFile>();
  ASSERT_TRUE(before->open(dir.string(), "orvale.log").ok());
  LogFile after;
  ASSERT_TRUE(after.open(dir.string(), "orvale.log").ok());
  EXPECT_FALSE(after.owns_file());
  before.reset();
  const std::string line(100, 'n');
  auto written = after.write_line(line);
  ASSERT_TRUE(written.ok()) << written.error().display();
  EXPECT_EQ(*written, LogFile::Outcome::Written);
  EXPECT_TRUE(after.owns_file());
  EXPECT_EQ(contents(), line + "\n");
}

// While another process owns the file and rotates it, lines go to the file that has the name, not to
// the deleted one.
TEST_F(LogFileTest, ALaterRunFollowsTheOwnersRotation) {
  write_bytes(49'990);
  LogFile owner;
  ASSERT_TRUE(owner.open(dir.string(), "orvale.log").ok());
  LogFile other;
  ASSERT_TRUE(other.open(dir.string(), "orvale.log").ok());
  ASSERT_TRUE(owner.write_line(std::string(29, 'r')).ok());  // rotates
  ASSERT_TRUE(other.write_line("other").ok());
  EXPECT_FALSE(other.owns_file());
  EXPECT_EQ(contents(), std::string(29, 'r') + "\nother\n");
}

// A rotation whose new file cannot be opened (the folder is gone) is reported once; each later line
// tries again, and the first that succeeds is written to a new file.
TEST_F(LogFileTest, AFailedReopenIsRetriedAtEachLineAndReportedOnce) {
  write_bytes(49'990);
  LogFile file;
  ASSERT_TRUE(file.open(dir.string(), "orvale.log").ok());
  fs::remove_all(dir);
  auto first = file.write_line(std::string(29, 'a'));
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().display().find("Could not open"), std::string::npos) << first.error().display();
  auto second = file.write_line("b");
  ASSERT_TRUE(second.ok()) << second.error().display();
  EXPECT_EQ(*second, LogFile::Outcome::Dropped);
  fs::create_directories(dir);
  auto third = file.write_line("c");
  ASSERT_TRUE(third.ok()) << third.error().display();
  EXPECT_EQ(*third, LogFile::Outcome::Written);
  EXPECT_TRUE(file.owns_file());
  EXPECT_EQ(contents(), "c\n");
  // Reported once per failure: after a success, a new failure is reported again.
  fs::remove_all(dir);
  EXPECT_FALSE(file.write_line(std::string(50'000, 'd')).ok());
  auto fourth = file.write_line("e");
  ASSERT_TRUE(fourth.ok());
  EXPECT_EQ(*fourth, LogFile::Outcome::Dropped);
}

TEST_F(LogFileTest, FacilityWritesTheSameLineToEveryOutput) {
  std::vector<std::pair<std::string, int>> page;
  std::FILE* out = std::tmpfile();
  LogFacility facility(out, [&](const std::string& line, int level) { page.emplace_back(line, level); });
  ASSERT_TRUE(facility.open_file(dir.string()).ok());
  facility.record(log::Level::Warn, "orvale::plugins::db", "careful");
  facility.record(log::Level::Debug, "orvale", "dropped");
  facility.record(log::Level::Info, "taglib", "dropped");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].second, 4);
  EXPECT_NE(page[0].first.find("\x1b[33mWARN\x1b[0m][orvale::plugins::db] careful"), std::string::npos);
  EXPECT_EQ(contents(), page[0].first + "\n");
  std::rewind(out);
  char buffer[256] = {};
  std::fread(buffer, 1, sizeof buffer - 1, out);
  EXPECT_EQ(std::string(buffer), page[0].first + "\n");
  std::fclose(out);
}

// The lines `file` holds.
std::vector<std::string> lines_of(std::FILE* file) {
  std::rewind(file);
  std::vector<std::string> out;
  std::string line;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    out.push_back(std::move(line));
    line.clear();
  }
  return out;
}

// What goes wrong with the records made before the outputs; empty when nothing does.
std::string kept_records_failure(const fs::path& dir) {
  log::warn("orvale::libs::track", "first");
  log::debug("orvale", "below the level");
  log::info("orvale", std::string(log::MAX_KEPT_BYTES, 'x'));  // past the bound of text on its own
  log::info("orvale", "second");
  for (std::size_t i = 0; i < log::MAX_KEPT_RECORDS; ++i) log::info("orvale", "more");
  std::vector<std::string> page;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(std::tmpfile(), std::fclose);
  std::FILE* out = closing.get();
  {
    LogFacility facility(out, [&](const std::string& line, int) { page.push_back(line); });
    if (!facility.open_file(dir.string()).ok()) return "orvale.log did not open";
    facility.install();
    log::info("orvale", "after");
  }
  log::info("orvale", "with no sink since");
  if (!log::take_kept_records().records.empty()) return "records were kept after a sink was set";

  // The first MAX_KEPT_RECORDS, a line counting the three past the bounds, then the later line.
  std::vector<std::string> expected = {"\x1b[33mWARN\x1b[0m][orvale::libs::track] first",
                                       "\x1b[37mINFO\x1b[0m][orvale] second"};
  expected.resize(log::MAX_KEPT_RECORDS, "\x1b[37mINFO\x1b[0m][orvale] more");
  expected.push_back("\x1b[33mWARN\x1b[0m][orvale] 3 log records made before the log was set up were not kept");
  expected.push_back("\x1b[37mINFO\x1b[0m][orvale] after");
  if (page.size() != expected.size())
    return std::to_string(page.size()) + " lines, not " + std::to_string(expected.size());
  for (std::size_t i = 0; i < page.size(); ++i)
    if (!page[i].ends_with(expected[i])) return "line " + std::to_string(i) + ": " + page[i];
  if (lines_of(out) != page) return "standard output is not the page's lines";
  // orvale.log starts anew at its limit: its last lines.
  std::ifstream in(dir / "orvale.log");
  std::vector<std::string> file;
  for (std::string line; std::getline(in, line);) file.push_back(line);
  if (file.size() < 2 || !std::equal(file.end() - 2, file.end(), page.end() - 2)) return "orvale.log's last lines";
  return {};
}

// Records made before any sink was set (the program reads the files it was opened with before its log
// outputs exist) reach every output once the facility is installed, before later lines; those past
// the bounds are counted in one line; nothing is kept once a sink has been set. Checked in a process of
// its own, the test binary run again for this test alone, whose first records they are.
TEST_F(LogFileTest, RecordsMadeBeforeTheOutputsReachThemOnceInstalled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failure = kept_records_failure(dir);
        fs::remove_all(dir);
        std::fprintf(stderr, "%s", failure.c_str());
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvale::shell
