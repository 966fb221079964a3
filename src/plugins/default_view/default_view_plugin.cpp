/*
 * Picks the route for the configured start view and, through the page-load hook, appends it as a
 * fragment to the main window's finished load. The `set` command stores a new start view through
 * the ConfigManager held in the host state. default_view_target makes the decision with no side
 * effects, while open_default_view adds reading the settings and navigating.
 */
#include "plugins/default_view/default_view_plugin.h"

#include "libs/config/json_form.h"
#include "libs/config/manager.h"
#include "libs/log/log.h"

namespace orvale::plugins::default_view {

std::string_view default_view_route(orvale::config::DefaultView view) {
  switch (view) {
    case orvale::config::DefaultView::Library:
      return "/library";
    case orvale::config::DefaultView::Artists:
      return "/artists";
    case orvale::config::DefaultView::Playlists:
      return "/playlists";
  }
  // This line is reached only for a value outside the three enumerators, and it falls back to the
  // library.
  return "/library";
}

namespace {

// Only a finished load of the main window's page without a route of its own is sent to the start view.
bool wants_default_view(std::string_view label, std::string_view url, bool finished) {
  return label == "main" && finished && url.find('#') == std::string_view::npos;
}

}  // namespace

std::optional<std::string> default_view_target(std::string_view label, std::string_view url, bool finished,
                                               orvale::config::DefaultView view) {
  if (!wants_default_view(label, url, finished)) return std::nullopt;
  return std::string(url) + "#" + std::string(default_view_route(view));
}

namespace {

void open_default_view(ipc::Host& host, const std::string& label, const std::string& url, bool finished) {
  if (!wants_default_view(label, url, finished)) return;  // the settings need not be read
  auto manager = host.state().get<orvale::config::ConfigManager>();
  // Without a ConfigManager in the host state, the load is left alone and nothing is logged.
  if (!manager) return;
  auto settings = manager->get();
  if (!settings) {
    log::error(kTarget, settings.error().display());
    return;
  }
  auto target = default_view_target(label, url, finished, settings->default_view);
  if (!target) return;
  log::info(kTarget, "Navigating to '" + std::string(default_view_route(settings->default_view)) + "'");
  // A false return from navigate is only logged.
  if (!host.navigate("main", *target)) log::error(kTarget, kNavigationFailedText);
}

}  // namespace

ipc::Plugin make_default_view_plugin() {
  ipc::Plugin p;
  p.name = "default-view";
  p.on_page_load = open_default_view;
  p.commands["set"] = [](ipc::CommandContext ctx) {
    auto manager = ipc::require_state<orvale::config::ConfigManager>(ctx, "configManager");
    if (!manager) return;
    ipc::answer(ctx, [&] {
      auto view = ctx.arguments().required<orvale::config::DefaultView>("defaultView");
      log::info(kTarget, "Default view set to '" + orvale::config::fmt_default_view(view) + "'");
      // A failed store answers with the error's display text instead of null.
      if (auto r = manager->set_default_view(view); !r) return ipc::Reply::error(r.error().display());
      return ipc::Reply::null();
    });
  };
  return p;
}

}  // namespace orvale::plugins::default_view
