/*
 * Checks the URL against the main capability's `opener` scope before GIO launches its default
 * handler, so a refused URL never reaches the launcher.
 */
#include "shell/facilities/open_url.h"

#include <gio/gio.h>

#include "shell/facilities/rules/url_scope.h"
#include "shell/shell.h"

namespace orvale::shell {

Result<void> open_url_in_scope(const std::string& url) {
  // A capability with no `opener` scope is checked against an empty object.
  const Json& scope = Shell::current().context().main_capability.scopes.value("opener", Json::object());
  if (!rules::url_in_scope(scope, url)) return AppError::host(rules::url_refusal_text(url));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "could not open url";
    g_clear_error(&error);
    return AppError::host(text);
  }
  return {};
}

}  // namespace orvale::shell
