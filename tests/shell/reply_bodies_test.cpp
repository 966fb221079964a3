// Large command values handed to the page as a request body: kept for the calling window only, one
// address for the replies that share one text, served once per reply.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "http/test_client.h"
#include "libs/ipc/json.h"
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

// The text of a gzip file; "<not gzip>" when it is none.
std::string inflated(const std::string& gzip, std::size_t size) {
  std::string out(size, '\0');
  auto* d = libdeflate_alloc_decompressor();
  std::size_t got = 0;
  auto result = libdeflate_gzip_decompress(d, gzip.data(), gzip.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(d);
  if (result != LIBDEFLATE_SUCCESS) return "<not gzip>";
  out.resize(got);
  return out;
}

// serve_reply_body run to its end on a loop of its own.
http::Response served(ReplyBodies& kept, const http::Request& request, Clock::time_point now = Clock::now()) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  http::Response out;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        out = co_await serve_reply_body(kept, kPageOrigin, request, now);
        work.reset();
      },
      boost::asio::detached);
  io.run();
  return out;
}

// The files ReplyBodies prepares for `text`, once they are made.
ReplyBodies::Files prepared_files(ReplyBodies& kept, const ReplyBodies::File& text) {
  std::promise<ReplyBodies::Files> files;
  kept.prepared(text, [&](ReplyBodies::Files f) { files.set_value(std::move(f)); });
  return files.get_future().get();
}

// The file of a text served in one part.
ReplyBodies::File prepared_file(ReplyBodies& kept, const ReplyBodies::File& text) {
  auto files = prepared_files(kept, text);
  EXPECT_EQ(files.size(), 1u);
  return files.empty() ? nullptr : files[0];
}

// Waits for `condition` with a limit that holds on a busy machine.
bool eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); !condition();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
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

TEST(ReplyBodies, ALongValueIsServedToItsOwnWindowOncePerReplyWithoutACopy) {
  ReplyBodies kept;
  auto value = std::make_shared<const std::string>("[" + std::string(ReplyBodies::kThreshold, ' ') + "]");
  const std::string first = path_of(kept.answer("main", ipc::Reply::shared_json(value)));
  const std::string second = path_of(kept.answer("main", ipc::Reply::shared_json(value)));
  const std::string elsewhere = path_of(kept.answer("other", ipc::Reply::shared_json(value)));
  EXPECT_EQ(first.rfind(ReplyBodies::kPathPrefix, 0), 0u);
  EXPECT_EQ(first, second);                                       // calls that shared one text: one path
  EXPECT_NE(first, elsewhere);                                    // another window's page: its own
  EXPECT_GE(first.size(), ReplyBodies::kPathPrefix.size() + 32);  // not guessable
  EXPECT_EQ(kept.fetch("other", first), nullptr);                 // another window's page
  EXPECT_EQ(kept.fetch("main", "/__reply/unknown"), nullptr);
  EXPECT_EQ(kept.fetch("main", first), value);    // the same text, not a copy
  EXPECT_EQ(kept.fetch("main", first), value);    // two replies named it
  EXPECT_EQ(kept.fetch("main", first), nullptr);  // and no more
  EXPECT_EQ(kept.fetch("other", elsewhere), value);
  // used up, a shared text's address stays to be named again (the page's refresh asks for the library's
  // kept text again, and the page still holds what it parsed from that address)
  EXPECT_EQ(path_of(kept.answer("main", ipc::Reply::shared_json(value))), first);
  EXPECT_EQ(kept.fetch("main", first), value);  // the one fetch that reply gives
  EXPECT_EQ(kept.fetch("main", first), nullptr);
  // until a new text for that window supersedes it: named again, the old text gets a new address
  auto newer = std::make_shared<const std::string>(*value);
  EXPECT_NE(path_of(kept.answer("main", ipc::Reply::shared_json(newer))), first);
  EXPECT_EQ(kept.size(), 2u);  // the newer text's, and the other window's
  EXPECT_NE(path_of(kept.answer("main", ipc::Reply::shared_json(value))), first);
  // an unshared value is moved in, not copied, and is its reply's alone even when an equal text comes
  std::string big(ReplyBodies::kThreshold, 'y');
  const char* data = big.data();
  const std::string third = path_of(kept.answer("main", ipc::Reply::json_text(std::move(big))));
  const std::string fourth =
      path_of(kept.answer("main", ipc::Reply::json_text(std::string(ReplyBodies::kThreshold, 'y'))));
  EXPECT_NE(third, fourth);
  const std::size_t before = kept.size();
  EXPECT_EQ(kept.fetch("main", third)->data(), data);
  EXPECT_EQ(kept.fetch("main", third), nullptr);
  EXPECT_EQ(kept.size(), before - 1);  // nothing can name it again: dropped once used up
}

TEST(ReplyBodies, DropsWhatANewPageOrTimeLeavesUnfetched) {
  ReplyBodies kept;
  auto value = std::make_shared<const std::string>(std::string(ReplyBodies::kThreshold, '1'));
  const auto now = Clock::now();
  const std::string a = path_of(kept.answer("main", ipc::Reply::shared_json(value), now));
  const std::string b = path_of(kept.answer("other", ipc::Reply::shared_json(value), now));
  // a reply that names a kept path again gives it a new life from then
  const std::string c = path_of(kept.answer("third", ipc::Reply::shared_json(value), now));
  const auto later = now + ReplyBodies::kKeepFor / 2;
  EXPECT_EQ(path_of(kept.answer("third", ipc::Reply::shared_json(value), later)), c);
  kept.forget("main");
  EXPECT_EQ(kept.fetch("main", a, now), nullptr);
  EXPECT_EQ(kept.fetch("other", b, now + ReplyBodies::kKeepFor), nullptr);  // expired
  EXPECT_EQ(kept.fetch("third", c, now + ReplyBodies::kKeepFor), value);
  EXPECT_EQ(kept.fetch("third", c, later + ReplyBodies::kKeepFor), nullptr);  // expired, one fetch unused
  EXPECT_EQ(kept.size(), 0u);
  EXPECT_EQ(value.use_count(), 1);
}

TEST(ReplyBodies, AKeptTextIsCompressedOnceWhileItLives) {
  ReplyBodies kept;
  auto text = std::make_shared<const std::string>(std::string(ReplyBodies::kThreshold, '4'));
  auto zipped = prepared_file(kept, text);
  EXPECT_EQ(prepared_file(kept, text), zipped);  // the library's one kept text, fetched again
  auto other = std::make_shared<const std::string>(*text);
  EXPECT_NE(prepared_file(kept, other), zipped);  // an equal but new text (read again after a write)
  EXPECT_EQ(inflated(*prepared_file(kept, other), other->size()), *text);
}

TEST(ReplyBodies, TheReplyNamesTheOriginThatServesTheBody) {
  const std::string base = "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef";
  ReplyBodies kept(base);
  const std::string url =
      path_of(kept.answer("main", ipc::Reply::json_text(std::string(ReplyBodies::kThreshold, '2'))));
  ASSERT_EQ(url.rfind(base + std::string(ReplyBodies::kPathPrefix), 0), 0u) << url;
  EXPECT_TRUE(kept.fetch_part(url.substr(base.size())));  // kept under the path the origin sees
}

// The loopback origin's side: what each request gets, and whether it used the value up.
TEST(ReplyBodies, TheLoopbackOriginServesOncePerReplyToThePageOriginOnly) {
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
    http::Response r = served(kept, request, now + c.later);
    EXPECT_EQ(static_cast<int>(r.status), c.status) << c.what;
    if (c.status == 200) {
      ASSERT_NE(r.shared_body, nullptr);
      EXPECT_LT(r.shared_body->size(), value->size() / 10) << c.what;
      EXPECT_EQ(inflated(*r.shared_body, value->size()), *value) << c.what;
      EXPECT_EQ(r.headers[bh::field::access_control_allow_origin], kPageOrigin);
      EXPECT_EQ(r.headers[bh::field::cache_control], "no-store");
      EXPECT_EQ(r.headers[bh::field::content_type], "application/gzip");
      EXPECT_EQ(r.headers.count(bh::field::content_encoding), 0u);  // the page inflates it, not the web view
      EXPECT_EQ(served(kept, request, now).status, bh::status::not_found) << "served twice";
    } else {
      EXPECT_EQ(r.headers.count(bh::field::access_control_allow_origin), 0u) << c.what;
      EXPECT_EQ(r.shared_body, nullptr) << c.what;
    }
    // whether the request used the reply's one fetch up
    EXPECT_EQ(!kept.fetch_part(url.substr(url.find(ReplyBodies::kPathPrefix)), now), c.used_up) << c.what;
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
  // hard to compress, so even the gzip file spans several of the server's 1 MiB writes
  std::string text = "[";
  std::mt19937_64 random(7);
  while (text.size() < 3 * 1024 * 1024) text += std::to_string(random()) + ",";
  text.back() = ']';
  auto value = std::make_shared<const std::string>(text);
  const std::string path = path_of(kept->answer("main", ipc::Reply::shared_json(value)));
  const std::map<std::string, std::string> from_page{{"origin", kPageOrigin}};

  auto first = http::testing::get(server.port, server.target(path), from_page);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("content-length"), std::to_string(first.body.size()));
  EXPECT_EQ(first.header("access-control-allow-origin"), kPageOrigin);
  EXPECT_TRUE(inflated(first.body, text.size()) == text);
  EXPECT_EQ(http::testing::get(server.port, server.target(path), from_page).status, 404);

  auto other = http::testing::get(server.port, server.target("/%2Fmusic%2Fa.mp3"), from_page);
  EXPECT_EQ(other.body, "next /%2Fmusic%2Fa.mp3");
  EXPECT_FALSE(other.has("access-control-allow-origin"));
}

// The file is made on the bodies' own thread: a fetch waiting for it holds no event loop, and the
// loop goes on answering. The preparation is held by the test until another request on the same loop
// has been answered; prepared in the event loop, that request would wait behind it.
TEST(ReplyBodies, TheLoopAnswersOtherRequestsWhileABodyIsPrepared) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> prepares = 0;
  auto kept = std::make_shared<ReplyBodies>("http://127.0.0.1:1/t", [&](const std::string& text, std::size_t parts) {
    ++prepares;
    released.wait();
    return ReplyBodies::gzip_parts(text, parts);
  });
  auto next = [](const http::Request& request) -> boost::asio::awaitable<http::Response> {
    co_return http::Response::text(http::beast_http::status::ok, "text/plain", "next " + std::string(request.path));
  };
  auto bound = http::bind_loopback();
  ASSERT_FALSE(bound.error);
  const auto port = bound.listener.port();
  const std::string token = http::random_token();
  // one event loop, so the other request is answered by the very loop the body's fetch is waiting on
  auto started = http::Server::start(std::vector{http::server_executors().front()}, std::move(bound.listener), token,
                                     with_reply_bodies(kept, kPageOrigin, next));
  ASSERT_TRUE(started);
  auto server = *started;
  const auto target = [&](std::string_view rest) { return "/" + token + std::string(rest); };
  const std::map<std::string, std::string> from_page{{"origin", kPageOrigin}};

  auto value = std::make_shared<const std::string>("[" + std::string(ReplyBodies::kThreshold, '5') + "]");
  std::string url = path_of(kept->answer("main", ipc::Reply::shared_json(value)));
  ASSERT_EQ(path_of(kept->answer("main", ipc::Reply::shared_json(value))), url);  // two calls, one read
  const std::string path = url.substr(url.find(ReplyBodies::kPathPrefix));
  auto body = std::async(std::launch::async, [&] { return http::testing::get(port, target(path), from_page); });
  const bool waiting = eventually([&] { return kept->waiting() == 1; });
  EXPECT_TRUE(waiting) << "the body's fetch never came to wait for its file";
  auto other = std::async(std::launch::async, [&] { return http::testing::get(port, target("/a.mp3"), from_page); });
  const bool answered = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "another request waited for the body's file";
  EXPECT_EQ(body.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still being prepared
  release.set_value();
  if (answered) {
    EXPECT_EQ(other.get().body, "next /a.mp3");
  }
  auto first = body.get();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(inflated(first.body, value->size()), *value);
  auto second = http::testing::get(port, target(path), from_page);  // the other reply's fetch
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(http::testing::get(port, target(path), from_page).status, 404);
  EXPECT_EQ(prepares, 1);
  EXPECT_EQ(kept->waiting(), 0u);
  server->stop();
}

// A file that cannot be made costs nothing but the compression: the text goes as it is, which the
// page reads by its content type.
TEST(ReplyBodies, AValueWhoseFileCannotBeMadeIsServedAsItIs) {
  ReplyBodies kept("http://127.0.0.1:1/t",
                   [](const std::string&, std::size_t) -> ReplyBodies::Files { throw std::bad_alloc(); });
  auto value = std::make_shared<const std::string>("[" + std::string(ReplyBodies::kThreshold, '6') + "]");
  const std::string url = path_of(kept.answer("main", ipc::Reply::shared_json(value)));
  http::beast_http::fields headers;
  headers.insert(http::beast_http::field::origin, kPageOrigin);
  const std::string path = url.substr(url.find(ReplyBodies::kPathPrefix));
  http::Request request;
  request.path = path;
  request.headers = &headers;
  http::Response r = served(kept, request);
  EXPECT_EQ(r.status, http::beast_http::status::ok);
  EXPECT_TRUE(r.shared_body == value);
  EXPECT_EQ(r.headers[http::beast_http::field::content_type], "application/json; charset=utf-8");
  EXPECT_EQ(r.headers[http::beast_http::field::access_control_allow_origin], kPageOrigin);
}

// A JSON array of `n` elements of every kind, with commas, brackets, quotes and escapes inside texts.
std::string awkward_array(std::size_t n) {
  Json array = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0:
        array.push_back({{"title", "a, [b] {c} \"d\" \\" + std::to_string(i)}, {"artists", {"x,y", "]"}}});
        break;
      case 1:
        array.push_back(Json::array({i, Json::array(), Json::object(), nullptr, "\\\\\"]"}));
        break;
      case 2:
        array.push_back("plain, \u00e9 text " + std::to_string(i));
        break;
      default:
        array.push_back(static_cast<double>(i) / 3);
    }
  }
  return array.dump();
}

// The parts' arrays, one after the other.
Json joined(const std::vector<std::string>& parts) {
  Json out = Json::array();
  for (const auto& part : parts) {
    Json array = Json::parse(part);  // throws unless each part is JSON
    EXPECT_TRUE(array.is_array()) << part.substr(0, 80);
    for (auto& element : array) out.push_back(std::move(element));
  }
  return out;
}

TEST(ReplyBodies, ALongArrayIsCutIntoPartsAtItsOwnElements) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t parts;
    std::size_t non_empty;  // parts holding elements
  };
  const std::string many = awkward_array(4000);
  const std::vector<Case> cases = {
      {"texts with commas, brackets, quotes and escapes", many, 4, 4},
      {"space around the array", " \n" + many + " \n", 3, 3},
      {"spaced elements", "[1 , [2, 3] ,\n{\"a\": \",\"} , \"]\"]", 2, 2},
      {"fewer elements than parts", "[{\"a\":[1,2,3]},[4]]", 4, 2},
      {"one element", "[\"x,y\"]", 3, 1},
      {"an empty array", "[]", 2, 0},
  };
  for (const auto& c : cases) {
    auto parts = ReplyBodies::split_array(c.text, c.parts);
    ASSERT_EQ(parts.size(), c.parts) << c.what;
    EXPECT_EQ(joined(parts), Json::parse(c.text)) << c.what;
    EXPECT_EQ(std::count_if(parts.begin(), parts.end(), [](const auto& p) { return Json::parse(p).size() > 0; }),
              static_cast<std::ptrdiff_t>(c.non_empty))
        << c.what;
  }
  // equal shares, give or take an element
  auto parts = ReplyBodies::split_array(many, 4);
  for (const auto& part : parts) EXPECT_NEAR(part.size(), many.size() / 4.0, 200.0);
  // anything else is one part, as it is
  for (const std::string text : {"{\"a\":[1,2]}", "\"[1,2]\"", "12"}) {
    EXPECT_EQ(ReplyBodies::split_array(text, 4), std::vector<std::string>{text});
  }
}

TEST(ReplyBodies, OnlyALongArrayComesInParts) {
  const auto array_of = [](std::size_t size) { return "[" + std::string(size - 2, '1') + "]"; };
  struct Case {
    const char* what;
    std::string text;
    std::size_t parts;
  };
  const std::vector<Case> cases = {
      {"a long value, but not two parts long", array_of(2 * ReplyBodies::kPartSize - 1), 1},
      {"two parts long", array_of(2 * ReplyBodies::kPartSize), 2},
      {"space before it", " " + array_of(3 * ReplyBodies::kPartSize - 1), 3},
      {"longer than every part together", array_of((ReplyBodies::kMaxParts + 2) * ReplyBodies::kPartSize),
       ReplyBodies::kMaxParts},
      {"an object", "{" + std::string(3 * ReplyBodies::kPartSize, ' ') + "}", 1},
      {"a text", "\"" + std::string(3 * ReplyBodies::kPartSize, 'x') + "\"", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyBodies::part_count(c.text), c.parts) << c.what;
}

// From the loopback origin: one address with a part under it for each, each part served once per
// reply that named it, each a gzip file of its share; the page joins them.
TEST(ReplyBodies, ALongArrayIsServedInPartsEachOncePerReply) {
  const std::string base = "http://127.0.0.1:4000/t";
  std::string text = "[";
  std::mt19937_64 random(11);
  while (text.size() < 3 * ReplyBodies::kPartSize - 100) text += "{\"n\":" + std::to_string(random()) + "},";
  text.back() = ']';
  auto value = std::make_shared<const std::string>(text);
  const std::size_t parts = ReplyBodies::part_count(text);
  ASSERT_EQ(parts, 3u);
  http::beast_http::fields headers;
  headers.insert(http::beast_http::field::origin, kPageOrigin);
  const auto request_of = [&](const std::string& path) {
    http::Request request;
    request.path = path;
    request.headers = &headers;
    return request;
  };

  ReplyBodies kept(base);
  const std::string envelope = kept.answer("main", ipc::Reply::shared_json(value));
  EXPECT_EQ(kept.answer("main", ipc::Reply::shared_json(value)), envelope);  // two calls, one read
  const Json reply = Json::parse(envelope);
  EXPECT_EQ(reply["parts"], parts);
  const std::string path = reply["body"].get<std::string>().substr(base.size());
  for (const std::string& not_a_part : {path, path + "/3", path + "/00", path + "/01", path + "/", path + "/x",
                                        path + "/-1", path + "0", path + "/18446744073709551617"}) {
    EXPECT_EQ(served(kept, request_of(not_a_part)).status, http::beast_http::status::not_found) << not_a_part;
  }
  Json all = Json::array();
  for (std::size_t i = 0; i < parts; ++i) {
    const std::string part = path + "/" + std::to_string(i);
    auto first = served(kept, request_of(part));
    ASSERT_EQ(first.status, http::beast_http::status::ok) << part;
    EXPECT_EQ(first.headers[http::beast_http::field::content_type], "application/gzip");
    EXPECT_EQ(first.headers[http::beast_http::field::access_control_allow_origin], kPageOrigin);
    const std::string inflated_part = inflated(*first.shared_body, text.size());
    EXPECT_LT(inflated_part.size(), text.size() / 2);
    for (auto& element : Json::parse(inflated_part)) all.push_back(std::move(element));
    EXPECT_EQ(served(kept, request_of(part)).shared_body, first.shared_body);  // the second reply's
    EXPECT_EQ(served(kept, request_of(part)).status, http::beast_http::status::not_found);
  }
  EXPECT_EQ(all, Json::parse(text));
  // named again by a later reply (the page's refresh), each part serves one more fetch
  EXPECT_EQ(kept.answer("main", ipc::Reply::shared_json(value)), envelope);
  for (std::size_t i = 0; i < parts; ++i) {
    const std::string part = path + "/" + std::to_string(i);
    EXPECT_EQ(served(kept, request_of(part)).status, http::beast_http::status::ok) << part;
    EXPECT_EQ(served(kept, request_of(part)).status, http::beast_http::status::not_found) << part;
  }

  // the page's own origin is read in one piece
  ReplyBodies own;
  EXPECT_EQ(Json::parse(own.answer("main", ipc::Reply::shared_json(value))).count("parts"), 0u);

  // parts whose files cannot be made: the whole array in the first, the others empty
  ReplyBodies failing(base, [](const std::string&, std::size_t) -> ReplyBodies::Files { throw std::bad_alloc(); });
  const std::string failed = Json::parse(failing.answer("main", ipc::Reply::shared_json(value)))["body"];
  auto whole = served(failing, request_of(failed.substr(base.size()) + "/0"));
  EXPECT_TRUE(whole.shared_body == value);
  EXPECT_EQ(whole.headers[http::beast_http::field::content_type], "application/json; charset=utf-8");
  for (std::size_t i = 1; i < parts; ++i) {
    auto rest = served(failing, request_of(failed.substr(base.size()) + "/" + std::to_string(i)));
    EXPECT_EQ(rest.status, http::beast_http::status::ok);
    EXPECT_EQ(rest.body, "[]");
  }
}

}  // namespace
}  // namespace orvale::shell
