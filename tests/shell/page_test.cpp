// The page origin's answers and the policy sent with every HTML page.
#include <gtest/gtest.h>

#include "shell/core/app_context.h"
#include "shell/core/bridge.h"
#include "shell/core/embedded.h"

namespace orvale::shell {
namespace {

// The loopback asset origin takes the place of the {asset-origin} placeholder in every directive
// that names it, and the given hashes are appended to script-src in their order.
TEST(PagePolicy, FillsOurOriginsAndAddsScriptSrc) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok());
  std::string policy = content_security_policy(*ctx, "http://127.0.0.1:4242", {"'sha256-abc'", "'sha256-def'"});
  EXPECT_NE(policy.find("default-src 'self' asset: http://127.0.0.1:4242"), std::string::npos);
  EXPECT_NE(policy.find("child-src 'self'; object-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' asset: http://127.0.0.1:4242 blob: ipc: https://"), std::string::npos);
  EXPECT_NE(policy.find("media-src 'self' asset: http://127.0.0.1:4242 blob: data: http://127.0.0.1:*"),
            std::string::npos);
  EXPECT_NE(policy.find("img-src 'self' asset: http://127.0.0.1:4242 data:"), std::string::npos);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self' 'sha256-abc' 'sha256-def'"), std::string::npos);
  EXPECT_EQ(policy.find("{asset-origin}"), std::string::npos);
}

TEST(PagePolicy, ScriptHashIsBase64OfSha256) {
  // The digest is wrapped in single quotes with the sha256- prefix, the form a script-src entry
  // takes.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AppContextValues, VersionNameAndContextFailures) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx.ok());
  EXPECT_EQ(ctx->version, "1.0.0");
  EXPECT_EQ(ctx->product_name, "Orvale");
  EXPECT_EQ(ctx->package.description, "Orvale - 一款简洁、跨平台的本地音乐播放器");
  // A first argument that is not JSON, or one holding only product_name, makes the build fail
  // instead of giving partial values.
  EXPECT_FALSE(build_app_context_from("{", "{}").ok());
  EXPECT_FALSE(build_app_context_from(R"({"product_name":"x"})", "{}").ok());
}

TEST(PageOrigin, ServesThePageAssetsAndRefusesUnknownAssets) {
  auto table = embedded_files();
  ASSERT_NE(find_embedded(table, "/index.html"), nullptr);
  // The root path is answered with the embedded index.html.
  auto page = serve_page_path(table, "/", "POLICY");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.body.find("<div id=\"wrap\">"), std::string::npos);
  // Only the HTML page carries the policy passed in.
  EXPECT_EQ(page.headers.at("Content-Security-Policy"), "POLICY");
  EXPECT_EQ(serve_page_path(table, "/index.html", "P").body, page.body);
  // The interface routes by fragment; any other unknown path falls back to the page.
  EXPECT_EQ(serve_page_path(table, "/library", "P").body, page.body);
  // A missing hashed asset gets 404 instead of the page, so a stale bundle reference is not
  // answered with HTML.
  EXPECT_EQ(serve_page_path(table, "/assets/missing-12345678.js", "P").status, 404);
  // Every embedded file is served with 200, and no file other than HTML gets the policy header.
  for (const auto& file : table) {
    auto r = serve_page_path(table, file.path, "P");
    EXPECT_EQ(r.status, 200) << file.path;
    if (std::string_view(file.path).ends_with(".js")) {
      EXPECT_EQ(r.content_type, "text/javascript");
    }
    if (!std::string_view(file.path).ends_with(".html")) {
      EXPECT_EQ(r.headers.count("Content-Security-Policy"), 0u);
    }
  }
}

TEST(PageOrigin, CorruptEntryIsAnErrorNotACrash) {
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  // The junk bytes are not valid compressed data, so decompression fails and the page request gets
  // a 500.
  EmbeddedFile bad{"/index.html", junk, sizeof junk};
  EXPECT_FALSE(decompress(bad).ok());
  EXPECT_EQ(serve_page_path({&bad, 1}, "/", "P").status, 500);
}

TEST(Bridge, CarriesTheAssetBaseAsAStringLiteral) {
  // The quote in the token checks that the base is escaped inside the script's string literal.
  auto script = bridge_script("http://127.0.0.1:1/tok\"en");
  EXPECT_NE(script.find(R"(assetBase: "http://127.0.0.1:1/tok\"en")"), std::string::npos);
}

}  // namespace
}  // namespace orvale::shell
