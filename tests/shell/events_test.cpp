// Listeners and delivery of events to page callbacks.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "libs/ipc/plugin.h"
#include "shell/core/events.h"
#include "shell/core_plugins.h"

namespace orvale::shell {
namespace {

using Delivery = std::tuple<std::string, std::int64_t, std::string>;

TEST(EventHub, DeliversToEveryListenerOfTheEvent) {
  std::vector<Delivery> got;
  // Each delivery records the window label, the handler number and the text handed to the page.
  EventHub hub([&](const std::string& w, std::int64_t h, std::string t) { got.emplace_back(w, h, t); });
  auto a = hub.listen("LibraryScanProgress", {}, 7, "main");
  // A default target and a target naming "main" both get a plain emit.
  auto b = hub.listen("LibraryScanProgress", {false, "main"}, 8, "main");
  hub.listen("GoToLibrary", {}, 9, "main");
  hub.emit("LibraryScanProgress", R"({"current":1,"total":3})");
  ASSERT_EQ(got.size(), 2u);
  // The text is a JSON object with the event name, the listener's id and the payload inserted as
  // given.
  EXPECT_EQ(got[0], Delivery("main", 7,
                             R"({"event":"LibraryScanProgress","id":)" + std::to_string(a) +
                                 R"(,"payload":{"current":1,"total":3}})"));
  EXPECT_EQ(std::get<1>(got[1]), 8);
  got.clear();
  hub.unlisten("LibraryScanProgress", b);
  // Id a is registered under LibraryScanProgress, not GoToLibrary, so this removes nothing and
  // only a still receives.
  hub.unlisten("GoToLibrary", a);  // wrong event: nothing removed
  hub.emit("LibraryScanProgress", "null");
  EXPECT_EQ(got.size(), 1u);
}

// Several events to one callback go in one hand-off, in order; without a batch hand-off, one by one.
TEST(EventHub, EmitManyHandsEachListenerItsEventsInOneGo) {
  using Batch = std::tuple<std::string, std::int64_t, std::vector<std::string>>;
  std::vector<Delivery> single;
  std::vector<Batch> batches;
  EventHub hub(
      [&](const std::string& w, std::int64_t h, std::string t) { single.emplace_back(w, h, t); },
      [&](const std::string& w, std::int64_t h, std::vector<std::string> t) { batches.emplace_back(w, h, t); });
  auto a = hub.listen("log://log", {}, 7, "main");
  hub.listen("other", {}, 8, "main");
  hub.emit_many("log://log", {"1", "2", "3"});
  // An empty list hands off nothing, so exactly one batch is recorded.
  hub.emit_many("log://log", {});
  // With a batch hand-off present, the single callback is not used at all.
  EXPECT_TRUE(single.empty());
  ASSERT_EQ(batches.size(), 1u);
  const std::string head = R"({"event":"log://log","id":)" + std::to_string(a) + R"(,"payload":)";
  EXPECT_EQ(batches[0], Batch("main", 7, {head + "1}", head + "2}", head + "3}"}));

  // No batch hand-off here, so each event of the list goes through the single callback.
  EventHub one_by_one([&](const std::string& w, std::int64_t h, std::string t) { single.emplace_back(w, h, t); });
  one_by_one.listen("log://log", {}, 9, "main");
  one_by_one.emit_many("log://log", {"1", "2"});
  ASSERT_EQ(single.size(), 2u);
  // ":2}" at the end shows the second call carries the second payload, in list order.
  EXPECT_EQ(std::get<2>(single[1]).substr(std::get<2>(single[1]).size() - 3), ":2}");
}

TEST(EventHub, EmitToReachesAnyAndMatchingTargetsOnly) {
  std::vector<Delivery> got;
  EventHub hub([&](const std::string& w, std::int64_t h, std::string t) { got.emplace_back(w, h, t); });
  hub.listen("PlaybackStart", {}, 1, "main");
  hub.listen("PlaybackStart", {false, "main"}, 2, "main");
  hub.listen("PlaybackStart", {false, "other"}, 3, "main");
  // emit_to "main" reaches the default target and the "main" target, not the "other" one, in the
  // order they listened.
  hub.emit_to("main", "PlaybackStart", "[]");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<1>(got[0]), 1);
  EXPECT_EQ(std::get<1>(got[1]), 2);
}

TEST(EventHub, ForgetsTheListenersOfAPageThatWentAway) {
  int count = 0;
  EventHub hub([&](const std::string&, std::int64_t, std::string) { ++count; });
  hub.listen("log://log", {}, 1, "main");
  // Drops every listener registered for window "main".
  hub.forget_webview("main");
  hub.emit("log://log", "{}");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hub.listener_count(), 0u);
}

TEST(EventPlugin, ListenEmitUnlistenThroughCommands) {
  std::vector<Delivery> got;
  EventHub hub([&](const std::string& w, std::int64_t h, std::string t) { got.emplace_back(w, h, t); });
  auto plugin = make_event_plugin(hub);
  auto call = [&](const std::string& cmd, Json args) {
    ipc::Reply reply;
    ipc::CommandContext ctx;
    ctx.command = cmd;
    // Commands run as from window "main".
    ctx.window_label = "main";
    ctx.args = std::move(args);
    ctx.respond = [&](ipc::Reply r) { reply = std::move(r); };
    plugin.commands.at(cmd)(std::move(ctx));
    return reply;
  };
  // The listen reply body is the new listener's id as text; it appears in the delivered JSON and,
  // parsed back, is the eventId for unlisten.
  auto listened = call("listen", {{"event", "Ping"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
  ASSERT_TRUE(listened.ok);
  EXPECT_TRUE(call("emit", {{"event", "Ping"}, {"payload", {{"n", 1}}}}).ok);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<2>(got[0]), R"({"event":"Ping","id":)" + listened.body + R"(,"payload":{"n":1}})");
  // A WebviewWindow target labelled "main" reaches the listener registered with the Any target.
  EXPECT_TRUE(
      call("emit_to", {{"event", "Ping"}, {"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"payload", 2}})
          .ok);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(call("unlisten", {{"event", "Ping"}, {"eventId", std::stoull(listened.body)}}).ok);
  // After unlisten, an emit reaches nobody.
  call("emit", {{"event", "Ping"}});
  EXPECT_EQ(got.size(), 2u);

  // The space and '!' fall outside the allowed characters, so the emit is refused with the reason
  // in the body.
  auto bad = call("emit", {{"event", "bad name!"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.body,
            "invalid args `event` for command `emit`: only alphanumeric, '-', '/', ':', '_' permitted for event names");
  // listen without a handler is refused.
  EXPECT_FALSE(call("listen", {{"event", "Ping"}}).ok);  // no handler
}

}  // namespace
}  // namespace orvale::shell
