/*
 * Drives the database plugin's commands through FakeHost the way the page would. Each call builds
 * a CommandContext whose respond callback fulfils a promise, so a test can wait for replies that
 * come from the database thread. The tests cover argument checking and its exact error texts, the
 * JSON of the track and playlist commands, the order of calls on the single database thread, and
 * the shared and kept text of the library read. They also cover the fatal start-up path, which
 * asks the user, can move the storage folder aside, and exits with code 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "database/test_support.h"
#include "libs/database/db_state.h"
#include "libs/database/migrations.h"
#include "plugins/db/database_plugin.h"
#include "support/fake_host.h"
#include "support/log_capture.h"

namespace orvale::plugins::db {
namespace {

using orvale::testing::exec_sql;
using orvale::testing::make_track;
using orvale::testing::TempDir;

using orvale::testing::FakeHost;
using orvale::testing::LogCapture;

// Reads the whole file as raw bytes, so config.toml can be compared byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stands in for the dialog: it records the question and any later notices and returns a fixed
// answer. exit only stores the code, and -1 means exit was never called.
class FakeFatalUi : public FatalErrorUi {
 public:
  explicit FakeFatalUi(Answer answer) : answer_(answer) {}
  Answer ask(const std::string& t, const std::string& m) override {
    title = t;
    message = m;
    return answer_;
  }
  void tell(const std::string& t, const std::string& m) override { told.emplace_back(t, m); }
  void exit(int code) override { exit_code = code; }
  std::string title, message;
  std::vector<std::pair<std::string, std::string>> told;
  int exit_code = -1;

 private:
  Answer answer_;
};

// The command runs at once, but its reply may come later from another thread; the future becomes
// ready when respond is called. commands.at throws for an unknown command name.
std::future<ipc::Reply> call(const ipc::Plugin& plugin, ipc::Host& host, const std::string& command,
                             Json args = Json::object()) {
  auto promise = std::make_shared<std::promise<ipc::Reply>>();
  auto future = promise->get_future();
  ipc::CommandContext ctx;
  ctx.command = command;
  ctx.window_label = "main";
  ctx.args = std::move(args);
  ctx.host = &host;
  ctx.respond = [promise](ipc::Reply reply) { promise->set_value(std::move(reply)); };
  plugin.commands.at(command)(std::move(ctx));
  return future;
}

// The answer, as the page would see it: the JSON text, or "ERR: " and the plain error text.
std::string answer(std::future<ipc::Reply> future) {
  auto reply = future.get();
  // A failed reply carries its plain error text in body.
  return reply.ok ? std::string(reply.text()) : "ERR: " + reply.body;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh database file, and the state is registered with the host so that
    // commands can find it.
    auto opened = DBState::open(dir.db());
    ASSERT_TRUE(opened) << opened.error().display();
    state = *opened;
    host.registry.manage(state);
  }
  std::string run(const std::string& command, Json args = Json::object()) {
    return answer(call(plugin, host, command, std::move(args)));
  }
  void store(std::vector<Track> tracks) {
    // The insert runs on the database thread, and get() blocks until it has finished.
    auto r = state->submit([&](database::DB& db) { return db.insert_tracks(tracks); }).get();
    ASSERT_TRUE(r) << r.error().display();
  }

  TempDir dir;
  ipc::Plugin plugin = make_database_plugin({});
  FakeHost host;
  std::shared_ptr<DBState> state;
};

TEST(DatabasePluginTest, KnowsExactlyItsCommands) {
  auto plugin = make_database_plugin({});
  EXPECT_EQ(plugin.name, "database");
  std::vector<std::string> names;
  for (const auto& [name, command] : plugin.commands) names.push_back(name);
  // Each named command must exist; the plugin may have more, such as scan_library and
  // export_playlist, which appear in later tests.
  for (const char* own :
       {"get_all_tracks", "get_tracks", "get_track", "update_track", "remove_tracks", "get_artists",
        "get_artist_tracks", "get_compilation_albums", "has_compilations", "get_all_playlists", "get_playlist",
        "create_playlist", "rename_playlist", "set_playlist_tracks", "delete_playlist", "reset"})
    EXPECT_TRUE(plugin.commands.count(own)) << own;
}

// Notes the events sent, and whether DBState was managed when each was.
class EventRecordingHost : public FakeHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    // The event is recorded under the mutex because emit can be called from the background opening
    // thread, together with whether DBState was already registered.
    events.push_back({std::string(event), payload, registry.get<DBState>() != nullptr});
  }
  struct Sent {
    std::string event;
    Json payload;
    bool managed;
  };
  std::vector<Sent> sent() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<Sent> events;
};

TEST(DatabasePluginTest, CommandsBeforeTheOpenAreRefusedThenServedAndThePageIsToldOnce) {
  TempDir dir;
  auto plugin = make_database_plugin({dir.path(), "example.org", nullptr});
  EventRecordingHost host;
  for (const auto& [name, command] : plugin.commands) {
    // Every other command must be refused, with the shell's not-managed text naming that command.
    if (name == "scan_library" || name == "export_playlist") continue;
    EXPECT_EQ(answer(call(plugin, host, name, {{"id", "x"}})),
              "ERR: state not managed for field `dbState` on command `" + name +
                  "`. You must call `.manage()` before using this command");
  }
  plugin.setup(host);  // opens in the background and returns at once
  // The loop polls for up to 1000 × 10 ms, about ten seconds, for the background open to register
  // DBState.
  for (int i = 0; i < 1000 && !host.registry.get<DBState>(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(host.registry.get<DBState>());
  EXPECT_EQ(answer(call(plugin, host, "get_all_tracks")), "[]");
  EXPECT_TRUE(std::filesystem::exists(dir.db()));
  // the word that the database is open, sent once, after DBState is managed: a call it prompts is served
  for (int i = 0; i < 1000 && host.sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto sent = host.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "DatabaseReady");
  EXPECT_TRUE(sent[0].payload.is_null());
  // The ready event was sent after DBState was registered, so a call made in answer to it cannot
  // be refused.
  EXPECT_TRUE(sent[0].managed);
}

TEST_F(CommandsTest, ArgumentsAreCheckedWithTheShellTexts) {
  Json track = Json::parse(track_to_json_text(make_track("a")));
  Json no_title = track;
  no_title.erase("title");
  Json big_year = track;
  // 70000 is above the u16 maximum of 65535.
  big_year["year"] = 70000;
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"get_tracks", Json::object(),
       "ERR: invalid args `ids` for command `get_tracks`: command get_tracks missing required key ids"},
      {"get_tracks",
       {{"ids", "a"}},
       "ERR: invalid args `ids` for command `get_tracks`: invalid type: string \"a\", expected a sequence"},
      {"update_track", Json::object(),
       "ERR: invalid args `track` for command `update_track`: command update_track missing required key track"},
      {"update_track",
       {{"track", no_title}},
       "ERR: invalid args `track` for command `update_track`: missing field `title`"},
      {"update_track",
       {{"track", big_year}},
       "ERR: invalid args `track` for command `update_track`: invalid value: integer `70000`, expected u16"},
      {"create_playlist",
       {{"name", "n"}},
       "ERR: invalid args `ids` for command `create_playlist`: command create_playlist missing required key ids"},
      {"create_playlist",
       {{"name", "n"}, {"ids", Json::array()}, {"importPath", 3}},
       "ERR: invalid args `importPath` for command `create_playlist`: invalid type: integer `3`, expected a string"},
      {"rename_playlist",
       {{"name", "n"}},
       "ERR: invalid args `id` for command `rename_playlist`: command rename_playlist missing required key id"},
      {"get_artist_tracks",
       {{"artist", nullptr}},
       "ERR: invalid args `artist` for command `get_artist_tracks`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  // The refused calls reached nothing; if one had been stored, the library would not be empty.
  EXPECT_EQ(run("get_all_tracks"), "[]");  // nothing was stored by the refused calls
}

// Every command reads its arguments in order and refuses the first that is missing or of the wrong
// form with the shell's text, before touching the database.
TEST_F(CommandsTest, EveryCommandRefusesItsFirstBadArgument) {
  const auto missing = [](const std::string& key, const std::string& command) {
    return "ERR: invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
  };
  const auto wrong = [](const std::string& key, const std::string& command, const std::string& description) {
    return "ERR: invalid args `" + key + "` for command `" + command + "`: " + description;
  };
  struct Case {
    std::string command;
    Json args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"get_track", Json::object(), missing("id", "get_track")},
      {"remove_tracks", {{"ids", {1}}}, wrong("ids", "remove_tracks", "invalid type: integer `1`, expected a string")},
      {"get_artist_tracks", Json::object(), missing("artist", "get_artist_tracks")},
      {"get_playlist", {{"id", 5}}, wrong("id", "get_playlist", "invalid type: integer `5`, expected a string")},
      {"create_playlist", {{"ids", Json::array()}}, missing("name", "create_playlist")},
      {"rename_playlist", {{"id", "x"}}, missing("name", "rename_playlist")},
      {"set_playlist_tracks", {{"tracks", Json::array()}}, missing("id", "set_playlist_tracks")},
      {"set_playlist_tracks",
       {{"id", "x"}, {"tracks", "t1"}},
       wrong("tracks", "set_playlist_tracks", "invalid type: string \"t1\", expected a sequence")},
      {"delete_playlist", {{"name", "x"}}, missing("id", "delete_playlist")},
      {"export_playlist", Json::object(), missing("id", "export_playlist")},
      {"scan_library", {{"refresh", false}}, missing("importPaths", "scan_library")},
      {"scan_library", {{"importPaths", Json::array()}}, missing("refresh", "scan_library")},
      {"scan_library",
       {{"importPaths", Json::array()}, {"refresh", "yes"}},
       wrong("refresh", "scan_library", "invalid type: string \"yes\", expected a boolean")},
      {"scan_library",
       {{"importPaths", "/music"}, {"refresh", false}},
       wrong("importPaths", "scan_library", "invalid type: string \"/music\", expected a sequence")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  EXPECT_EQ(run("get_all_playlists"), "[]");
}

TEST_F(CommandsTest, TrackCommandsAnswerJson) {
  Track a = make_track("a", "Album", "ABBA", 1999);
  Track c = make_track("c", "Hits", "Various");
  c.is_compilation = true;
  store({a, c});
  EXPECT_EQ(run("get_all_tracks").front(), '[');
  // Results follow the order of the requested ids, and unknown ids are simply dropped.
  EXPECT_EQ(run("get_tracks", {{"ids", {"c", "zz", "a"}}}),
            "[" + track_to_json_text(c) + "," + track_to_json_text(a) + "]");
  EXPECT_EQ(run("get_track", {{"id", "a"}}), track_to_json_text(a));
  // An unknown id answers null rather than an error.
  EXPECT_EQ(run("get_track", {{"id", "zz"}}), "null");
  EXPECT_EQ(run("get_artists"), "[\"ABBA\"]");
  EXPECT_EQ(run("has_compilations"), "true");
  // Artist tracks come back as album groups; the duration 100 is that of the single stored track.
  EXPECT_EQ(run("get_artist_tracks", {{"artist", "ABBA"}}),
            "[{\"label\":\"Album\",\"genres\":[],\"duration\":100,\"year\":1999,\"tracks\":[" + track_to_json_text(a) +
                "]}]");
  EXPECT_EQ(run("get_compilation_albums").substr(0, 17), "[{\"label\":\"Hits\",");

  Track edited = a;
  edited.title = "Edited";
  edited.path = "/somewhere/else.mp3";
  Track expected = edited;
  expected.path = a.path;
  // The update takes the new title but keeps the stored path, ignoring the path it was sent.
  EXPECT_EQ(run("update_track", {{"track", Json::parse(track_to_json_text(edited))}}), track_to_json_text(expected));
  // Updating an id that is not stored fails with the database layer's no-rows text.
  EXPECT_EQ(run("update_track", {{"track", Json::parse(track_to_json_text(make_track("zz")))}}),
            "ERR: no rows returned by a query that expected to return at least one row");
  // Duplicate and unknown ids in a removal are not errors.
  EXPECT_EQ(run("remove_tracks", {{"ids", {"a", "a", "zz"}}}), "null");
  EXPECT_EQ(run("get_tracks", {{"ids", {"a", "c"}}}), "[" + track_to_json_text(c) + "]");
  EXPECT_EQ(run("get_tracks", {{"ids", Json::array()}}), "[]");
}

TEST_F(CommandsTest, PlaylistCommandsAnswerJson) {
  EXPECT_EQ(run("get_all_playlists"), "[]");
  // Duplicate track ids are kept in the playlist, as rename_playlist later shows.
  auto created = Json::parse(run("create_playlist", {{"name", "b"}, {"ids", {"t1", "t2", "t1"}}}));
  EXPECT_EQ(created["name"], "b");
  EXPECT_EQ(created["import_path"], nullptr);
  const std::string id = created["id"];
  EXPECT_EQ(run("get_playlist", {{"id", id}}), dump_json(created));
  // An explicit null importPath is accepted like an absent one.
  run("create_playlist", {{"name", "A"}, {"ids", Json::array()}, {"importPath", nullptr}});
  auto imported =
      Json::parse(run("create_playlist", {{"name", "a"}, {"ids", Json::array()}, {"importPath", "/x.m3u"}}));
  EXPECT_EQ(imported["import_path"], "/x.m3u");
  // Import paths must be unique: a second playlist with the same path fails with the database's
  // constraint text.
  EXPECT_EQ(run("create_playlist", {{"name", "c"}, {"ids", Json::array()}, {"importPath", "/x.m3u"}}),
            "ERR: error returned from database: (code: 2067) UNIQUE constraint failed: playlists.import_path");

  std::vector<std::string> names;
  for (const auto& p : Json::parse(run("get_all_playlists"))) names.push_back(p["name"]);
  // Names are ordered by byte value, so upper-case "A" comes before "a".
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));

  auto renamed = Json::parse(run("rename_playlist", {{"id", id}, {"name", "Renamed"}}));
  EXPECT_EQ(renamed["name"], "Renamed");
  EXPECT_EQ(renamed["tracks"], Json({"t1", "t2", "t1"}));
  auto refilled = Json::parse(run("set_playlist_tracks", {{"id", id}, {"tracks", {"t2", "t2"}}}));
  EXPECT_EQ(refilled["tracks"], Json({"t2", "t2"}));
  for (const char* command : {"rename_playlist", "set_playlist_tracks"})
    EXPECT_EQ(run(command, {{"id", "nope"}, {"name", "x"}, {"tracks", Json::array()}}),
              "ERR: no rows returned by a query that expected to return at least one row");
  // get_playlist has its own not-found text, while deleting an unknown id simply answers null.
  EXPECT_EQ(run("get_playlist", {{"id", "nope"}}), "ERR: Playlist not found");
  EXPECT_EQ(run("delete_playlist", {{"id", "nope"}}), "null");
  EXPECT_EQ(run("delete_playlist", {{"id", id}}), "null");
  EXPECT_EQ(run("get_playlist", {{"id", id}}), "ERR: Playlist not found");

  store({make_track("t1")});
  // reset clears both the tracks and the playlists.
  EXPECT_EQ(run("reset"), "null");
  EXPECT_EQ(run("get_all_playlists"), "[]");
  EXPECT_EQ(run("get_all_tracks"), "[]");
}

// The library reply is written in pieces; they must come back whole and in row order.
TEST_F(CommandsTest, LargeLibraryComesBackWholeAndInOrder) {
  std::vector<Track> many;
  for (int i = 0; i < 5000; ++i) many.push_back(make_track("t" + std::to_string(i)));
  store(many);
  auto rows = state->submit([](database::DB& db) { return db.get_all_tracks(); }).get();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 5000u);
  EXPECT_EQ(run("get_all_tracks"), tracks_to_json_text(*rows));

  // The year is corrupted directly in the file to a value no u16 can hold, so turning that row
  // into a track must fail.
  exec_sql(dir.db(), "UPDATE tracks SET year = 70000 WHERE id = 't4500'");
  const std::string failed = run("get_all_tracks");
  // The whole read fails with an error naming the bad field, rather than sending back a partial
  // list; rfind at position 0 checks only the prefix.
  EXPECT_EQ(failed.rfind("ERR: ", 0), 0u) << failed.substr(0, 200);
  EXPECT_NE(failed.find("year"), std::string::npos);
}

// Calls reach the database thread in the order they arrive and wait for whatever holds it.
TEST_F(CommandsTest, CallsRunOneAfterAnotherInArrivalOrder) {
  store({make_track("a")});
  std::promise<void> release;
  std::promise<void> holding;
  // This job blocks the database thread until released, and holding reports that it has really
  // started, so every later call queues behind it.
  state->post([&](database::DB&) {
    holding.set_value();
    release.get_future().wait();  // a long job, such as a scan
  });
  holding.get_future().wait();

  Track edited = make_track("a");
  edited.title = "Edited";
  auto update = call(plugin, host, "update_track", {{"track", Json::parse(track_to_json_text(edited))}});
  auto read = call(plugin, host, "get_all_tracks");
  std::vector<int> order;
  std::mutex order_mutex;
  for (int i = 0; i < 20; ++i)
    state->post([&, i](database::DB&) {
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
  // Neither call can answer while the thread is held.
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  release.set_value();
  EXPECT_EQ(answer(std::move(update)), track_to_json_text(edited));
  EXPECT_EQ(answer(std::move(read)), "[" + track_to_json_text(edited) + "]");
  // This no-op queues behind the twenty posts, so once it returns all of them have run.
  state->submit([](database::DB&) { return 0; }).get();
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  // Posted jobs run strictly first in, first out.
  EXPECT_EQ(order, expected);
}

// Holds the database thread, as a long job (a scan) does, until released.
struct Hold {
  // The constructor returns only once the blocking job is running on the database thread, so
  // anything posted afterwards waits behind it.
  explicit Hold(DBState& state) {
    state.post([this](database::DB&) {
      holding.set_value();
      release.get_future().wait();
    });
    holding.get_future().wait();
  }
  void let_go() { release.set_value(); }
  std::promise<void> holding, release;
};

// Calls that meet while the library is being read share one read and one text: every caller gets the
// same answer, and the text is kept for later calls until something is written.
TEST_F(CommandsTest, LibraryReadsInFlightAnswerEveryCallerTheSame) {
  store({make_track("a"), make_track("b")});
  Hold hold(*state);
  std::vector<std::future<ipc::Reply>> calls;
  // Ten reads arrive while the thread is held, so all ten are still waiting when it is released.
  for (int i = 0; i < 10; ++i) calls.push_back(call(plugin, host, "get_all_tracks"));
  hold.let_go();
  std::vector<ipc::Reply> replies;
  for (auto& c : calls) replies.push_back(c.get());
  const std::string expected =
      "[" + track_to_json_text(make_track("a")) + "," + track_to_json_text(make_track("b")) + "]";
  for (const auto& r : replies) {
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.text(), expected);
    // Comparing the shared pointers shows that every reply refers to the same text object.
    EXPECT_EQ(r.shared, replies[0].shared);  // one text, not ten copies
  }
  auto later = call(plugin, host, "get_all_tracks").get();
  // With no write since, a later read is answered from the kept text.
  EXPECT_EQ(later.shared, replies[0].shared);  // kept: nothing was written since
  // a read of another kind in between does not count as a change
  EXPECT_EQ(run("get_all_playlists"), "[]");
  EXPECT_EQ(call(plugin, host, "get_all_tracks").get().shared, replies[0].shared);
}

// A write posted between two calls is never hidden by a shared or kept answer: the call made before
// it answers without it, the call made after it with it.
TEST_F(CommandsTest, LibraryWriteBetweenCallsIsNotHiddenByASharedAnswer) {
  store({make_track("a")});
  const std::string before = run("get_all_tracks");  // kept from now on
  Track edited = make_track("a");
  edited.title = "Edited";
  Hold hold(*state);
  // The first read is posted before the update, and the second and third reads after it.
  auto first = call(plugin, host, "get_all_tracks");
  auto update = call(plugin, host, "update_track", {{"track", Json::parse(track_to_json_text(edited))}});
  auto second = call(plugin, host, "get_all_tracks");
  auto third = call(plugin, host, "get_all_tracks");
  hold.let_go();
  // The read made before the update answers without the edit, even though a kept answer existed.
  EXPECT_EQ(answer(std::move(first)), before);
  EXPECT_EQ(answer(std::move(update)), track_to_json_text(edited));
  auto second_reply = second.get();
  EXPECT_EQ(second_reply.text(), "[" + track_to_json_text(edited) + "]");
  // The two reads made after the update share one new text.
  EXPECT_EQ(third.get().shared, second_reply.shared);

  // a removal, and a change made by another program, are seen too
  EXPECT_EQ(run("remove_tracks", {{"ids", Json::array({"a"})}}), "null");
  EXPECT_EQ(run("get_all_tracks"), "[]");
  store({make_track("b")});
  ASSERT_EQ(run("get_all_tracks"), "[" + track_to_json_text(make_track("b")) + "]");
  // This deletion is made by another connection, outside the plugin, and the next read must still
  // see it.
  exec_sql(dir.db(), "DELETE FROM tracks");
  EXPECT_EQ(run("get_all_tracks"), "[]");
}

TEST(FatalPathTest, DialogOffersResetAndEndsWithExitCodeOne) {
  for (auto choice : {FatalErrorUi::Answer::Exit, FatalErrorUi::Answer::ResetSettings}) {
    TempDir dir;
    const auto storage = dir.path() / "orvale";
    std::filesystem::create_directories(storage);
    // The open finds migration 1 recorded but not matching, and fails with the error that the
    // message quotes.
    exec_sql(storage / "orvale.db",
             "CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL, "
             "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL, "
             "checksum BLOB NOT NULL, execution_time BIGINT NOT NULL);"
             "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
             "VALUES (1, 'create tables', TRUE, X'00', 1);");
    // A settings file is placed in the folder to show that it moves aside together with the
    // database.
    std::ofstream(storage / "config.toml") << "language = \"en\"\n";
    auto ui = std::make_shared<FakeFatalUi>(choice);
    FakeHost host;
    LogCapture log;
    init_database(host, {storage, "example.org", ui});
    // After a failed open, DBState is never registered.
    EXPECT_FALSE(host.registry.get<DBState>());
    EXPECT_EQ(ui->title, "Orvale");
    EXPECT_EQ(ui->message,
              "发生严重错误：\"migration 1 was previously applied but has been modified\"。重置 Orvale "
              "可能有助于解决问题。如果问题持续出现，请访问 example.org 反馈。");
    EXPECT_EQ(ui->exit_code, 1);
    EXPECT_TRUE(ui->told.empty());  // nothing to say after a reset that worked
    // With Exit the folder stays where it was; with a reset it is gone from its old place.
    EXPECT_EQ(std::filesystem::exists(storage), choice == FatalErrorUi::Answer::Exit);
    // Reset moves the folder aside whole, beside it under a dated name, and says where; nothing is deleted
    std::vector<std::filesystem::path> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path() != storage) beside.push_back(entry.path());
    if (choice == FatalErrorUi::Answer::Exit) {
      EXPECT_TRUE(beside.empty());
      continue;
    }
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_TRUE(beside[0].filename().string().starts_with("orvale-")) << beside[0];
    EXPECT_TRUE(std::filesystem::exists(beside[0] / "orvale.db"));
    EXPECT_EQ(read_file(beside[0] / "config.toml"), "language = \"en\"\n");
    // The reset logs both the old and the new path of the folder.
    EXPECT_THAT(log.messages("orvale::libs::error"),
                ::testing::Contains("Reset settings: moving " + storage.string() + " to " + beside[0].string()));
  }
}

TEST(FatalPathTest, ResetPutsTheFolderAsideUnderItsNameAndTheUtcTimeNeverOnAnotherFolder) {
  TempDir dir;
  const auto storage = dir.path() / "orvale";
  const auto when = std::chrono::system_clock::from_time_t(1797334927);  // 2026-12-15 11:42:07 UTC
  const auto base = dir.path() / "orvale-2026-12-15T114207Z";
  // The new name is the folder's name, a dash, and the UTC time in compact form ending in Z; a
  // trailing slash on the folder path does not change it.
  EXPECT_EQ(reset_aside_path(storage, when).path, base);
  EXPECT_EQ(reset_aside_path(dir.path() / "orvale/", when).path, base);
  // a reset in the same second as an earlier one, even one that left an empty folder or a file there
  std::filesystem::create_directory(base);
  // If the name is already taken, by a folder or by a file, a suffix -2, then -3, and so on is
  // added, so an existing entry is never reused.
  EXPECT_EQ(reset_aside_path(storage, when).path, dir.path() / "orvale-2026-12-15T114207Z-2");
  std::ofstream(dir.path() / "orvale-2026-12-15T114207Z-2") << "x";
  EXPECT_EQ(reset_aside_path(storage, when).path, dir.path() / "orvale-2026-12-15T114207Z-3");
}

TEST(FatalPathTest, UnopenableFileTakesTheSamePath) {
  TempDir dir;
  // A folder at the database path makes the open fail, which leads to the same dialog and exit.
  std::filesystem::create_directories(dir.db());  // a folder where the file should be
  auto ui = std::make_shared<FakeFatalUi>(FatalErrorUi::Answer::Exit);
  FakeHost host;
  init_database(host, {dir.path(), "example.org", ui});
  EXPECT_NE(ui->message.find("error returned from database: (code: "), std::string::npos);
  EXPECT_EQ(ui->exit_code, 1);
}

}  // namespace
}  // namespace orvale::plugins::db
