// The `notification` facility: desktop notifications through org.freedesktop.Notifications. The
// page's permission queries answer granted: the desktop decides how notifications are shown.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "shell/facilities/facilities.h"
#include "shell/facilities/rules/notification_icon.h"
#include "shell/shell.h"

namespace orvale::shell {
namespace {

using ipc::CommandContext;
using ipc::Reply;

// The notification server's image-data hint (iiibiiay) from encoded image bytes; null when they do not decode.
GVariant* image_data_hint(const std::string& bytes) {
  // Both loader steps run even when the write fails, so the loader is always closed before
  // release; a failure in either step leaves no pixbuf and a null hint.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GVariant* hint = nullptr;
  if (pixbuf) {
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The last row is counted without its padding, since a pixbuf need not store it: a 3×2 RGB
    // image with rowstride 12 gives 12 × 1 + 3 × 3 = 21 bytes, not 24.
    gsize length = gsize(stride) * (height - 1) + width * gdk_pixbuf_get_n_channels(pixbuf);
    GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(pixbuf), length, 1);
    hint = g_variant_new("(iiibii@ay)", width, height, stride, gdk_pixbuf_get_has_alpha(pixbuf),
                         gdk_pixbuf_get_bits_per_sample(pixbuf), gdk_pixbuf_get_n_channels(pixbuf), pixels);
  }
  // The loader owns the pixbuf, but the pixel bytes were already copied into the variant, so the
  // hint outlives this release.
  g_object_unref(loader);
  return hint;
}

}  // namespace

ipc::Plugin make_notification_plugin() {
  ipc::Plugin p;
  p.name = "notification";
  // Permission queries never consult the desktop: the boolean query answers true and the three
  // others answer the string "granted".
  p.commands["is_permission_granted"] = [](CommandContext ctx) { ctx.respond(Reply::value(true)); };
  p.commands["request_permission"] = [](CommandContext ctx) { ctx.respond(Reply::value("granted")); };
  p.commands["permission_state"] = [](CommandContext ctx) { ctx.respond(Reply::value("granted")); };
  p.commands["check_permissions"] = [](CommandContext ctx) { ctx.respond(Reply::value("granted")); };
  // notify {options: {title, body?, icon?, silent?}}
  p.commands["notify"] = [](CommandContext ctx) {
    // A call without `options` reads as an empty object, from which `title` is still required.
    Json options = ctx.args.value("options", Json::object());
    ipc::Args args(options, "notify");
    auto title = args.required<std::string>("title");
    auto body = args.optional<std::string>("body").value_or("");
    auto silent = args.optional<bool>("silent").value_or(false);
    auto icon = rules::notification_icon(args.optional<std::string>("icon"), Shell::current().options().asset_base);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    if (icon.kind == rules::NotificationIcon::Kind::Path)
      g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(icon.path.c_str()));
    // Image bytes that fail to decode add no hint; the notification is still sent, only without
    // the image.
    if (icon.kind == rules::NotificationIcon::Kind::Data)
      if (GVariant* image = image_data_hint(icon.data)) g_variant_builder_add(&hints, "{sv}", "image-data", image);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
      // The builder was never ended into a variant, so it is cleared here to free the hints
      // already added.
      g_variant_builder_clear(&hints);
      ctx.respond(Reply::error("no session bus for notifications"));
      return;
    }
    const std::string& app = Shell::current().context().product_name;
    // The responder is copied to the heap because the answer arrives after this handler returns;
    // the reply callback takes it back into a unique_ptr, which frees it.
    auto* respond = new ipc::Respond(ctx.respond);
    // Notify's arguments are the application name, 0 for a new notification instead of a
    // replacement, no application icon, summary, body, an empty action list, the hints, and -1 for
    // the server's default expiry; the call waits up to 5000 ms.
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, "", title.c_str(), body.c_str(), nullptr, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<ipc::Respond> respond(static_cast<ipc::Respond*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
          if (reply) {
            g_variant_unref(reply);
            (*respond)(Reply::null());
          } else {
            std::string text = error ? error->message : "could not show the notification";
            g_clear_error(&error);
            (*respond)(Reply::error(text));
          }
        },
        respond);
    g_object_unref(bus);
  };
  return p;
}

}  // namespace orvale::shell
