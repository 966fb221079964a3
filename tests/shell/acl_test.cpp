// Judging of page calls: the main window's grants, the refusal texts and the reply envelopes.
#include <gtest/gtest.h>

#include <vector>

#include "libs/ipc/state.h"
#include "shell/core/app_context.h"
#include "shell/core/dispatcher.h"
#include "shell/core/reply_bodies.h"
#include "support/fake_host.h"

namespace orvale::shell {
namespace {

using orvale::testing::FakeHost;

// Builds the application context and records a test failure when building it fails.
AppContext context() {
  auto ctx = build_app_context();
  EXPECT_TRUE(ctx.ok());
  return std::move(ctx.value());
}

// The main window is granted 128 command keys, 27 of them under the six plugin prefixes listed
// below, and print is the one explicit denial.
TEST(MainCapability, GrantsExactly128CommandsAndDeniesPrint) {
  auto cap = context().main_capability;
  EXPECT_EQ(cap.allowed.size(), 128u);
  EXPECT_EQ(cap.denied, std::unordered_set<std::string>{"plugin:webview|print"});
  int own = 0;
  for (const auto& key : cap.allowed)
    for (const char* p : {"app-menu|", "config|", "cover|", "database|", "default-view|", "sleepblocker|"})
      if (key.rfind(std::string("plugin:") + p, 0) == 0) ++own;
  EXPECT_EQ(own, 27);
}

TEST(MainCapability, JudgesByKeyWindowAndOrigin) {
  auto cap = context().main_capability;
  // A key is permitted only when it is granted, the window is main and the origin is local; the
  // same granted key is refused from window other or from a non-local origin.
  struct Case {
    const char* key;
    const char* window;
    bool local;
    bool permitted;
  } cases[] = {
      {"plugin:database|get_all_tracks", "main", true, true},
      {"plugin:database|get_track", "main", true, false},  // the plugin has it; the window is not granted it
      {"plugin:webview|print", "main", true, false},
      {"plugin:image|new", "main", true, false},
      {"plugin:window-state|save_window_state", "main", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:dialog|save", "main", true, false},
      {"plugin:database|get_all_tracks", "other", true, false},
      {"plugin:database|get_all_tracks", "main", false, false},
      {"plugin:event|listen", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:fs|lstat", "main", true, true},
      {"plugin:fs|read_file", "main", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cap.permits(c.key, c.window, c.local), c.permitted) << c.key << " " << c.window;
}

// Patterns match the whole text: * spans any run of characters, ? spans exactly one, and a literal
// pattern rejects a longer text such as main2.
TEST(GlobMatch, Patterns) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("m*", "main"));
  EXPECT_TRUE(glob_match("https://*", "https://example.org/x"));
  EXPECT_FALSE(glob_match("https://*", "file:///etc/passwd"));
  EXPECT_TRUE(glob_match("mailto:*", "mailto:a@b.c"));
  EXPECT_TRUE(glob_match("m?in", "main"));
}

// What one dispatch produced: the reply texts sent back and which handlers ran.
struct Dispatched {
  std::vector<std::string> replies;
  std::vector<std::string> calls;  // command names that reached a plugin
};

// `bodies`: answered the way the shell answers the page, through ReplyBodies (large values as bodies).
Dispatched run(const std::string& message, const CallOrigin& origin = {"main", true}, bool bodies = false) {
  // Built once for all calls; current points at the running call's Dispatched, so the capture-free
  // handlers below can record into it.
  static AppContext ctx = context();
  static Dispatched* current = nullptr;
  PluginRegistry registry;
  ipc::Plugin database;
  database.name = "database";
  database.commands["get_track"] = [](ipc::CommandContext c) {
    current->calls.push_back("get_track");
    c.respond(ipc::Reply::json_text("[1,2]"));
  };
  // the whole library is one text shared by every call that asks for it
  database.commands["get_all_tracks"] = [](ipc::CommandContext c) {
    current->calls.push_back("get_all_tracks");
    c.respond(ipc::Reply::shared_json(std::make_shared<const std::string>("[1,2]")));
  };
  // A missing track makes required fail, and answer turns that into the invalid args reply the
  // test expects.
  database.commands["update_track"] = [](ipc::CommandContext c) {
    ipc::answer(c, [&] {
      c.arguments().required<std::string>("track");
      return ipc::Reply::null();
    });
  };
  // Responds twice; the tests expect only the first reply to reach the page.
  database.commands["reset"] = [](ipc::CommandContext c) {
    c.respond(ipc::Reply::error("first"));
    c.respond(ipc::Reply::error("second"));
  };
  registry.add(std::move(database));
  // config is registered with no commands, so a granted config call finds no handler.
  ipc::Plugin config;
  config.name = "config";
  registry.add(std::move(config));
  FakeHost host;
  Dispatched out;
  current = &out;
  Dispatcher dispatcher(ctx.main_capability, registry, host);
  // The bodies path turns each Reply into text through ReplyBodies for the caller's window; the
  // tests expect the same text as the plain path for these small values.
  if (bodies) {
    ReplyBodies kept;
    dispatcher.dispatch_answer(
        message, origin, [&](ipc::Reply r) { out.replies.push_back(kept.answer(origin.window_label, std::move(r))); });
    return out;
  }
  dispatcher.dispatch(message, origin, [&](std::string e) { out.replies.push_back(std::move(e)); });
  return out;
}

// Each message yields exactly one reply on both paths, and refusals, unknown commands, bad
// arguments and malformed messages never record a plugin call.
TEST(Dispatcher, AnswersEveryCallOnceWithItsEnvelope) {
  struct Case {
    std::string message;
    std::string reply;
    bool reaches_plugin;
  } cases[] = {
      {R"({"cmd":"plugin:database|get_all_tracks","args":{}})", R"({"ok":true,"value":[1,2]})", true},
      {R"({"cmd":"plugin:database|get_track","args":{"id":"x"}})",
       R"({"ok":false,"error":"Command plugin:database|get_track not allowed by ACL"})", false},
      {R"({"cmd":"plugin:webview|print"})", R"({"ok":false,"error":"Command plugin:webview|print not allowed by ACL"})",
       false},
      // granted, but the plugin does not provide it (yet)
      {R"({"cmd":"plugin:config|get_config","args":{}})", R"({"ok":false,"error":"Command get_config not found"})",
       false},
      // granted, plugin not registered at all
      {R"({"cmd":"plugin:menu|new","args":{}})", R"({"ok":false,"error":"Command new not found"})", false},
      {R"({"cmd":"plugin:database|update_track","args":{}})",
       R"({"ok":false,"error":"invalid args `track` for command `update_track`: command update_track missing required key track"})",
       false},
      {R"({"cmd":"plugin:database|reset"})", R"({"ok":false,"error":"first"})", false},
      {"not json", R"({"ok":false,"error":"invalid command message"})", false},
      {R"({"args":{}})", R"({"ok":false,"error":"invalid command message"})", false},
  };
  for (const auto& c : cases) {
    for (bool bodies : {false, true}) {
      auto d = run(c.message, {"main", true}, bodies);
      ASSERT_EQ(d.replies.size(), 1u) << c.message;
      EXPECT_EQ(d.replies[0], c.reply) << c.message << (bodies ? " (through ReplyBodies)" : "");
      EXPECT_EQ(!d.calls.empty(), c.reaches_plugin) << c.message;
    }
  }
}

// A call from a non-local origin, or from a window other than main, never reaches the handler.
TEST(Dispatcher, RefusesCallsFromForeignPagesAndOtherWindows) {
  auto foreign = run(R"({"cmd":"plugin:database|get_all_tracks"})", {"main", false});
  EXPECT_EQ(foreign.replies[0], R"({"ok":false,"error":"Command plugin:database|get_all_tracks not allowed by ACL"})");
  EXPECT_TRUE(foreign.calls.empty());
  auto other = run(R"({"cmd":"plugin:database|get_all_tracks"})", {"settings", true});
  EXPECT_TRUE(other.calls.empty());
}

// Quotes and the newline in error text are escaped in the envelope, while an ok value is inserted
// as raw JSON.
TEST(Envelope, ErrorTextIsEscaped) {
  EXPECT_EQ(error_envelope("a \"b\"\n"), R"({"ok":false,"error":"a \"b\"\n"})");
  EXPECT_EQ(ok_envelope("null"), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace orvale::shell
