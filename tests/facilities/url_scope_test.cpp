// The opener's URL scope: which addresses leave the program.
#include <gtest/gtest.h>

#include "shell/facilities/rules/url_scope.h"

namespace orvale::shell::rules {
namespace {

// The scope's shape: allow and deny lists of url patterns, where a trailing * matches any rest of
// the address.
Json opener_scope() {
  return Json::parse(R"({"allow": [{"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}],
                         "deny": []})");
}

// Matching is exact and case-sensitive over the whole string, so an upper-case scheme or a leading
// space falls outside every pattern, and an empty URL matches none.
TEST(OpenUrlScope, OnlyTheFourPatternsOpen) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://orvale.app", true},         {"http://example.com/a?b=c", true},
      {"mailto:someone@example.com", true}, {"tel:+331234", true},
      {"file:///etc/passwd", false},        {"/home/user/music", false},
      {"javascript:alert(1)", false},       {"HTTPS://orvale.app", false},  // the scope's patterns are matched exactly
      {"ftp://example.com", false},         {"", false},
      {" https://orvale.app", false},       {"smb://host/share", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(opener_scope(), c.url), c.allowed) << c.url;
  EXPECT_EQ(url_refusal_text("file:///x"), "Not allowed to open url file:///x");
}

// A matching deny entry overrides a matching allow entry, and a scope with no allow list, or one
// that is not an object, refuses every URL.
TEST(OpenUrlScope, DenyWinsAndAMissingScopeAllowsNothing) {
  Json scope = opener_scope();
  scope["deny"].push_back({{"url", "https://bad.example/*"}});
  EXPECT_FALSE(url_in_scope(scope, "https://bad.example/x"));
  EXPECT_TRUE(url_in_scope(scope, "https://good.example/x"));
  EXPECT_FALSE(url_in_scope(Json::object(), "https://orvale.app"));
  EXPECT_FALSE(url_in_scope(Json(), "https://orvale.app"));
}

}  // namespace
}  // namespace orvale::shell::rules
