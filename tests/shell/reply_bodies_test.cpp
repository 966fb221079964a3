// Large command values handed to the page as a request body: kept once, for the calling window only.
#include <gtest/gtest.h>

#include "http/test_client.h"
#include "shell/core/dispatcher.h"
#include "shell/core/reply_bodies.h"

namespace orvale::shell {
namespace {

using Clock = ReplyBodies::Clock;

std::string path_of(const std::string& envelope) {
  const std::string prefix = R"({"ok":true,"body":")";
  EXPECT_EQ(envelope.rfind(prefix, 0), 0u) << envelope;
  EXPECT_EQ(envelope.back(), '}');
  return envelope.substr(prefix.size(), envelope.size() - prefix.size() - 2);
}

TEST(ReplyBodies, SmallValuesAndEveryErrorStayInTheEnvelope) {
  ReplyBodies kept;
  EXPECT_EQ(kept.answer("main", ipc::Reply::json_text("[1,2]")), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(kept.answer("main", ipc::Reply::null()), R"({"ok":true,"value":null})");
  const std::string long_text(ReplyBodies::kThreshold * 2, 'x');
  EXPECT_EQ(kept.answer("main", ipc::Reply::error(long_text)), error_envelope(long_text));
  EXPECT_EQ(kept.answer("main", ipc::Reply::error("Command plugin:database|get_track not allowed by ACL")),
            R"({"ok":false,"error":"Command plugin:database|get_track not allowed by ACL"})");
  EXPECT_EQ(kept.size(), 0u);
}

TEST(ReplyBodies, ALongValueIsServedOnceToItsOwnWindowWithoutACopy) {
  ReplyBodies kept;
  auto value = std::make_shared<const std::string>("[" + std::string(ReplyBodies::kThreshold, ' ') + "]");
  const std::string first = path_of(kept.answer("main", ipc::Reply::shared_json(value)));
  const std::string second = path_of(kept.answer("main", ipc::Reply::shared_json(value)));
  EXPECT_EQ(first.rfind(ReplyBodies::kPathPrefix, 0), 0u);
  EXPECT_NE(first, second);                                 // one path per call
  EXPECT_GE(first.size(), ReplyBodies::kPathPrefix.size() + 32);  // not guessable
  EXPECT_EQ(kept.take("other", first), nullptr);            // another window's page
  EXPECT_EQ(kept.take("main", "/__reply/unknown"), nullptr);
  EXPECT_EQ(kept.take("main", first), value);               // the same text, not a copy
  EXPECT_EQ(kept.take("main", first), nullptr);             // once
  // an unshared value is moved in, not copied
  std::string big(ReplyBodies::kThreshold, 'y');
  const char* data = big.data();
  const std::string third = path_of(kept.answer("main", ipc::Reply::json_text(std::move(big))));
  EXPECT_EQ(kept.take("main", third)->data(), data);
}

TEST(ReplyBodies, DropsWhatANewPageOrTimeLeavesUnfetched) {
  ReplyBodies kept;
  auto value = std::make_shared<const std::string>(std::string(ReplyBodies::kThreshold, '1'));
  const auto now = Clock::now();
  const std::string a = path_of(kept.answer("main", ipc::Reply::shared_json(value), now));
  const std::string b = path_of(kept.answer("other", ipc::Reply::shared_json(value), now));
  kept.forget("main");
  EXPECT_EQ(kept.take("main", a, now), nullptr);
  EXPECT_EQ(kept.take("other", b, now + ReplyBodies::kKeepFor), nullptr);  // expired
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_EQ(value.use_count(), 1);
}

TEST(ReplyBodies, TheReplyNamesTheOriginThatServesTheBody) {
  const std::string base = "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef";
  ReplyBodies kept(base);
  const std::string url = path_of(kept.answer("main", ipc::Reply::json_text(std::string(ReplyBodies::kThreshold, '2'))));
  ASSERT_EQ(url.rfind(base + std::string(ReplyBodies::kPathPrefix), 0), 0u) << url;
  EXPECT_NE(kept.take(url.substr(base.size())), nullptr);  // kept under the path the origin sees
}

// The loopback origin's side: what each request gets, and whether it used the value up.
TEST(ReplyBodies, TheLoopbackOriginServesOnceToThePageOriginOnly) {
  namespace bh = http::beast_http;
  const auto now = Clock::now();
  struct Case {
    const char* what;
    bh::verb method;
    std::vector<std::string> origins;  // the request's `origin` headers
    bool known_path;
    Clock::duration later;  // after the answer was kept
    int status;
    bool used_up;
  };
  const std::vector<Case> cases = {
      {"the page's fetch", bh::verb::get, {kPageOrigin}, true, {}, 200, true},
      {"another origin", bh::verb::get, {"http://127.0.0.1:4000"}, true, {}, 403, false},
      {"an opaque origin", bh::verb::get, {"null"}, true, {}, 403, false},
      {"the page origin with a path", bh::verb::get, {std::string(kPageOrigin) + "/"}, true, {}, 403, false},
      {"no origin (not a page's fetch)", bh::verb::get, {}, true, {}, 403, false},
      {"two origins", bh::verb::get, {kPageOrigin, kPageOrigin}, true, {}, 403, false},
      {"HEAD", bh::verb::head, {kPageOrigin}, true, {}, 405, false},
      {"a preflight", bh::verb::options, {kPageOrigin}, true, {}, 405, false},
      {"a path never given", bh::verb::get, {kPageOrigin}, false, {}, 404, false},
      {"expired", bh::verb::get, {kPageOrigin}, true, ReplyBodies::kKeepFor, 404, true},
  };
  for (const auto& c : cases) {
    ReplyBodies kept("http://127.0.0.1:4000/t");
    auto value = std::make_shared<const std::string>(std::string(ReplyBodies::kThreshold, '3'));
    const std::string url = path_of(kept.answer("main", ipc::Reply::shared_json(value), now));
    const std::string path = c.known_path ? url.substr(url.find(ReplyBodies::kPathPrefix)) : "/__reply/0123";
    bh::fields headers;
    for (const auto& origin : c.origins) headers.insert(bh::field::origin, origin);
    http::Request request;
    request.method = c.method;
    request.path = path;
    request.headers = &headers;
    http::Response r = serve_reply_body(kept, kPageOrigin, request, now + c.later);
    EXPECT_EQ(static_cast<int>(r.status), c.status) << c.what;
    EXPECT_EQ(kept.size() == 0, c.used_up) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(r.shared_body, value) << c.what;  // the kept text itself, not a copy
      EXPECT_EQ(r.headers[bh::field::access_control_allow_origin], kPageOrigin);
      EXPECT_EQ(r.headers[bh::field::cache_control], "no-store");
      EXPECT_EQ(r.headers[bh::field::content_type], "application/json; charset=utf-8");
      EXPECT_EQ(serve_reply_body(kept, kPageOrigin, request, now).status, bh::status::not_found) << "served twice";
    } else {
      EXPECT_EQ(r.headers.count(bh::field::access_control_allow_origin), 0u) << c.what;
      EXPECT_EQ(r.shared_body, nullptr) << c.what;
    }
  }
}

// Through a real loopback server: the body arrives whole (several of the server's write slices), and
// every other path is still the asset origin's.
TEST(ReplyBodies, ALoopbackServerWithTheBodiesAnswersTheRestAsBefore) {
  auto kept = std::make_shared<ReplyBodies>();
  auto next = [](const http::Request& request) -> boost::asio::awaitable<http::Response> {
    co_return http::Response::text(http::beast_http::status::ok, "text/plain", "next " + std::string(request.path));
  };
  http::testing::RunningServer server(with_reply_bodies(kept, kPageOrigin, next));
  std::string text = "[";
  while (text.size() < 3 * 1024 * 1024) text += "\"" + std::to_string(text.size()) + "\",";
  text.back() = ']';
  auto value = std::make_shared<const std::string>(text);
  const std::string path = path_of(kept->answer("main", ipc::Reply::shared_json(value)));
  const std::map<std::string, std::string> from_page{{"origin", kPageOrigin}};

  auto first = http::testing::get(server.port, server.target(path), from_page);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("content-length"), std::to_string(text.size()));
  EXPECT_EQ(first.header("access-control-allow-origin"), kPageOrigin);
  EXPECT_TRUE(first.body == text);
  EXPECT_EQ(http::testing::get(server.port, server.target(path), from_page).status, 404);

  auto other = http::testing::get(server.port, server.target("/%2Fmusic%2Fa.mp3"), from_page);
  EXPECT_EQ(other.body, "next /%2Fmusic%2Fa.mp3");
  EXPECT_FALSE(other.has("access-control-allow-origin"));
}

}  // namespace
}  // namespace orvale::shell
