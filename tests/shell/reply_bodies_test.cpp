// Large command values handed to the page as a request body: kept once, for the calling window only.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace orvale::shell
