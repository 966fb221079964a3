// The application context: the fixed description of the application that the shell receives once at
// start-up (names, version, identifier, security policy, asset scope, icons, package information, the
// main window's command grants and the embedded interface files). Read-only once built.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/ipc/json.h"

namespace orvale::shell {

// The origin of the pages the application serves itself.
inline constexpr const char* kPageOrigin = "orvale://localhost";

// The grants of one window: commands it may call, commands it may never call, plugin-wide scopes.
struct Capability {
  std::string identifier;
  std::vector<std::string> window_patterns;  // glob patterns over window labels
  bool local_only = true;                    // only pages the application serves itself
  std::unordered_set<std::string> allowed;   // full keys "plugin:<plugin>|<command>"
  std::unordered_set<std::string> denied;
  Json scopes;  // plugin name -> {"allow": [...], "deny": [...]}

  bool applies_to_window(std::string_view label) const;
  // True when the call may reach its plugin: not denied, allowed, from a matching window and a local page.
  bool permits(std::string_view key, std::string_view window_label, bool local_page) const;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  std::string product_name;
  std::string binary_name;
  std::string version;
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;
  std::string maker_origin;  // the maker's web origin (update check, "Report an issue")
  std::string dev_url;
  std::vector<std::string> icons;
  std::string window_icon;
  // Directive name and value, in the configured order; "{asset-origin}" and "{maker-origin}" are
  // filled in when a page is served.
  std::vector<std::pair<std::string, std::string>> csp;
  std::vector<std::string> asset_scope_allow;
  std::vector<std::string> asset_scope_deny;
  PackageInfo package;
  Capability main_capability;
};

// The maker's web origin ("https://...") and its host name, from the compiled-in constants; the update
// check, "Report an issue" and the fatal dialog name them.
std::string maker_web_origin();
std::string maker_site_domain();
// The application identifier, from the compiled-in constants (the single-instance lock is named after it
// before the context itself is built).
std::string application_identifier();

// Builds the context from the constants compiled into the program. Fails only when a constant does
// not parse (a broken build).
Result<AppContext> build_app_context();
// The same from given texts of the context and capability files (for tests).
Result<AppContext> build_app_context_from(std::string_view context_json, std::string_view capability_json);

// The policy sent with every HTML page: the configured directives with our origins filled in, and a
// script-src of 'self' plus the hashes of the scripts the shell injects.
std::string content_security_policy(const AppContext& context, std::string_view asset_origin,
                                    const std::vector<std::string>& script_hashes);

// "'sha256-<base64 of the SHA-256 of text>'".
std::string script_hash(std::string_view text);

// Glob match with '*' (any run of characters) and '?' (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace orvale::shell
