// The `opener` and `shell` facilities: URLs open in the system's default application only when they
// match the opener's URL scope (mailto:, tel:, http://, https://), never through a shell and never
// with a program the page names; files are revealed through the desktop's file manager.
#include <gio/gio.h>

#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/support.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

void open_folder_of(const std::string& path, bool is_directory) {
  auto parent = rules::path_dirname(path);
  std::string folder = is_directory ? path : parent ? *parent : std::string("/");
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log::error("orvale::shell::opener", std::string("Could not open folder ") + folder + ": " +
                                             (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_free(uri);
}

// The command of opener|open_url and shell|open: the address in argument `key`, in the opener's scope,
// with the default application only.
ipc::Command open_in_scope_command(const char* key) {
  return [key](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      auto url = ctx.arguments().required<std::string>(key);
      if (ctx.args.contains("with") && !ctx.args["with"].is_null())
        return Reply::error("Not allowed to open url " + url + " with a chosen program");
      if (auto r = open_url_in_scope(url); !r) return Reply::error(r.error().display());
      return Reply::null();
    });
  };
}

}  // namespace

ipc::Plugin make_opener_plugin() {
  ipc::Plugin p;
  p.name = "opener";
  p.commands["open_url"] = open_in_scope_command("url");
  // reveal_item_in_dir {paths: [path]}: the file manager's ShowItems selects it; without a file
  // manager on the bus, its folder is opened instead.
  p.commands["reveal_item_in_dir"] = [](CommandContext ctx) {
    ipc::answer(ctx, [&]() -> Reply {
      auto paths = ctx.arguments().required<std::vector<std::string>>("paths");
      if (paths.empty()) return Reply::error("no path to reveal");
      std::vector<std::string> uris;
      for (const auto& path : paths) {
        if (!rules::path_is_absolute(path) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
          return Reply::error("path does not exist: " + path);
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (!uri) return Reply::error("path does not exist: " + path);
        uris.emplace_back(uri);
        g_free(uri);
      }
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
      std::string first = paths.front();
      bool first_is_dir = g_file_test(first.c_str(), G_FILE_TEST_IS_DIR);
      auto* fallback = new std::pair<std::string, bool>(first, first_is_dir);
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (!bus) {
        g_variant_builder_clear(&list);
        open_folder_of(first, first_is_dir);
        delete fallback;
        return Reply::null();
      }
      g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                             "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &list, ""), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                             +[](GObject* source, GAsyncResult* res, gpointer data) {
                               auto* target = static_cast<std::pair<std::string, bool>*>(data);
                               GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
                               if (reply) g_variant_unref(reply);
                               else open_folder_of(target->first, target->second);
                               delete target;
                             },
                             fallback);
      g_object_unref(bus);
      return Reply::null();
    });
  };
  return p;
}

// shell|open {path, with?}: the same rules as open_url.
ipc::Plugin make_shell_plugin() {
  ipc::Plugin p;
  p.name = "shell";
  p.commands["open"] = open_in_scope_command("path");
  return p;
}

}  // namespace orvale::shell
