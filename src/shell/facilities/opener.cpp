// The `opener` and `shell` facilities: URLs open in the system's default application only when they
// match the opener's URL scope (mailto:, tel:, http://, https://), never through a shell and never
// with a program the page names; files are revealed through the desktop's file manager.
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/log/log.h"
#include "shell/facilities/facilities.h"
#include "shell/facilities/open_url.h"
#include "shell/facilities/rules/lexical_path.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

// Opens the folder (the path itself when it is a folder, else its parent) in the default application
// for folders. Gives the failure's text, or nothing when the folder was handed over.
std::optional<std::string> open_folder_of(const std::string& path, bool is_directory) {
  auto parent = rules::path_dirname(path);
  std::string folder = is_directory ? path : parent ? *parent : std::string("/");
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return "Could not open folder " + folder;
  GError* error = nullptr;
  std::optional<std::string> failure;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    failure = "Could not open folder " + folder + ": " + (error ? error->message : "unknown error");
    log::error("orvale::shell::opener", *failure);
    g_clear_error(&error);
  }
  g_free(uri);
  return failure;
}

Reply folder_reply(const std::string& path, bool is_directory) {
  if (auto failure = open_folder_of(path, is_directory)) return Reply::error(*failure);
  return Reply::null();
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
  // manager on the bus, its folder is opened instead. The answer waits for the outcome, so that a
  // desktop with neither reaches the page as a failure, not only the log.
  p.commands["reveal_item_in_dir"] = [](CommandContext ctx) {
    struct Target {
      std::string path;
      bool is_directory;
      ipc::Respond respond;
    };
    std::vector<std::string> paths;
    try {
      paths = ctx.arguments().required<std::vector<std::string>>("paths");
    } catch (const ipc::InvalidArgs& e) {
      return ctx.respond(Reply::error(e.what()));
    }
    if (paths.empty()) return ctx.respond(Reply::error("no path to reveal"));
    std::vector<std::string> uris;
    for (const auto& path : paths) {
      gchar* uri = rules::path_is_absolute(path) && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)
                       ? g_filename_to_uri(path.c_str(), nullptr, nullptr)
                       : nullptr;
      if (!uri) return ctx.respond(Reply::error("path does not exist: " + path));
      uris.emplace_back(uri);
      g_free(uri);
    }
    const std::string& first = paths.front();
    bool first_is_dir = g_file_test(first.c_str(), G_FILE_TEST_IS_DIR);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return ctx.respond(folder_reply(first, first_is_dir));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &list, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Target> target(static_cast<Target*>(data));
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
          if (reply) {
            g_variant_unref(reply);
            target->respond(Reply::null());
          } else {
            target->respond(folder_reply(target->path, target->is_directory));
          }
        },
        new Target{first, first_is_dir, ctx.respond});
    g_object_unref(bus);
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
