/*
 * Turns the compiled-in context and capability JSON texts into an AppContext and builds what the
 * shell derives from it: the per-window command check, the Content-Security-Policy text and the
 * hashes of injected scripts. build_app_context_from parses both texts inside one try block, so a
 * missing key or a wrongly typed value ends as one AppError carrying the JSON library's message.
 * maker_web_origin and application_identifier parse the context text again on each call, without
 * exceptions, and give an empty string when it does not parse.
 */
#include "shell/core/app_context.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <charconv>

#include "shell/core/app_files.h"

namespace orvale::shell {
namespace {

// Each element must be a string; otherwise get throws, and the try block in build_app_context_from
// turns that into an error.
std::vector<std::string> strings_of(const Json& array) {
  std::vector<std::string> out;
  for (const auto& v : array) out.push_back(v.get<std::string>());
  return out;
}

// Accepts exactly three dot-separated numbers that span the whole text: "1.4.2" fills 1, 4 and 2,
// while "1.4" fails at the missing dot and "1.4.2-rc" fails because text remains after the patch
// number.
bool parse_version(const std::string& text, AppContext& ctx) {
  int* parts[3] = {&ctx.version_major, &ctx.version_minor, &ctx.version_patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  return p == end;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

// Backtracking match: after a mismatch, the last '*' absorbs one more character of text and
// matching resumes just after it. With pattern "a*c" on "abxc", 'c' fails against 'b' and then
// 'x', widening the star each time, and finally matches the last 'c'. Trailing stars match empty
// text.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Capability::applies_to_window(std::string_view label) const {
  for (const auto& pattern : window_patterns)
    if (glob_match(pattern, label)) return true;
  return false;
}

// A denial wins over every other rule, and the allow list is checked last, so a key in both sets
// is refused. The key is copied because the sets hold std::string.
bool Capability::permits(std::string_view key, std::string_view window_label, bool local_page) const {
  std::string k(key);
  if (denied.count(k)) return false;
  if (local_only && !local_page) return false;
  if (!applies_to_window(window_label)) return false;
  return allowed.count(k) > 0;
}

Result<AppContext> build_app_context_from(std::string_view context_json, std::string_view capability_json) {
  try {
    Json c = Json::parse(context_json);
    Json cap = Json::parse(capability_json);
    AppContext ctx;
    ctx.product_name = c.at("product_name").get<std::string>();
    ctx.binary_name = c.at("binary_name").get<std::string>();
    ctx.version = c.at("version").get<std::string>();
    if (!parse_version(ctx.version, ctx)) return AppError::unknown("invalid version " + ctx.version);
    ctx.identifier = c.at("identifier").get<std::string>();
    ctx.maker_origin = c.at("maker").at("web_origin").get<std::string>();
    ctx.dev_url = c.at("dev_url").get<std::string>();
    if (ctx.dev_url.rfind("http://", 0) != 0) return AppError::unknown("invalid development URL " + ctx.dev_url);
    ctx.icons = strings_of(c.at("icons"));
    ctx.window_icon = c.at("window_icon").get<std::string>();
    for (const auto& [name, value] : c.at("security").at("csp").items())
      ctx.csp.emplace_back(name, value.get<std::string>());
    ctx.asset_scope_allow = strings_of(c.at("security").at("asset_scope").at("allow"));
    ctx.asset_scope_deny = strings_of(c.at("security").at("asset_scope").at("deny"));
    const Json& pkg = c.at("package");
    ctx.package = {pkg.at("name").get<std::string>(), ctx.version, strings_of(c.at("maker").at("authors")),
                   pkg.at("description").get<std::string>(), pkg.at("package_name").get<std::string>()};

    Capability& mc = ctx.main_capability;
    mc.identifier = cap.at("identifier").get<std::string>();
    mc.window_patterns = strings_of(cap.at("windows"));
    // An empty pattern is rejected because it could match only an empty window label.
    for (const auto& p : mc.window_patterns)
      if (p.empty()) return AppError::unknown("empty window pattern");
    mc.local_only = cap.at("local").get<bool>();
    for (const auto& k : cap.at("allow")) mc.allowed.insert(k.get<std::string>());
    for (const auto& k : cap.at("deny")) mc.denied.insert(k.get<std::string>());
    mc.scopes = cap.value("scopes", Json::object());
    return ctx;
  } catch (const std::exception& e) {
    return AppError::unknown(e.what());
  }
}

std::string maker_web_origin() {
  Json c = Json::parse(kContextJson, nullptr, false);
  return c.is_discarded() ? std::string() : c["maker"].value("web_origin", "");
}

std::string maker_site_domain() {
  std::string origin = maker_web_origin();
  auto scheme = origin.find("://");
  return scheme == std::string::npos ? origin : origin.substr(scheme + 3);
}

std::string application_identifier() {
  Json c = Json::parse(kContextJson, nullptr, false);
  return c.is_discarded() ? std::string() : c.value("identifier", "");
}

Result<AppContext> build_app_context() { return build_app_context_from(kContextJson, kMainCapabilityJson); }

// The digest is 32 bytes, and its base64 takes 4 × 11 = 44 characters; EVP_EncodeBlock also writes
// a terminating NUL, hence the 45-byte buffer. Its return value of 44 leaves the NUL out.
std::string script_hash(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string content_security_policy(const AppContext& context, std::string_view asset_origin,
                                    const std::vector<std::string>& script_hashes) {
  std::string out;
  for (const auto& [name, configured] : context.csp) {
    std::string value = configured;
    replace_all(value, "{asset-origin}", asset_origin);
    replace_all(value, "{maker-origin}", context.maker_origin);
    if (!out.empty()) out += "; ";
    out += name + " " + value;
  }
  // script-src always comes last, after the configured directives, with 'self' followed by each
  // hash in the given order.
  std::string script_src = "script-src 'self'";
  for (const auto& h : script_hashes) script_src += " " + h;
  if (!out.empty()) out += "; ";
  out += script_src;
  return out;
}

}  // namespace orvale::shell
