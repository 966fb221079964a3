#include "plugins/cover/cover_plugin.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "libs/library/cover.h"

namespace orvale::plugins::cover {
namespace {

// Lookups read files and walk folders; they run on threads of their own, so the async runtime's
// workers stay free for other commands. These threads live for the whole run, and with them the
// per-thread tables of remembered answers.
boost::asio::thread_pool& lookup_pool() {
  static boost::asio::thread_pool pool(4);
  return pool;
}

}  // namespace

ipc::Plugin make_cover_plugin() {
  ipc::Plugin plugin;
  plugin.name = "cover";
  plugin.commands["get_cover"] = [](ipc::CommandContext ctx) {
    std::string path;
    try {
      path = ctx.arguments().required<std::string>("path");
    } catch (const ipc::InvalidArgs& e) {
      ctx.respond(ipc::Reply::error(e.what()));
      return;
    }
    boost::asio::post(lookup_pool(), [path = std::move(path), respond = std::move(ctx.respond)] {
      auto cover = library::get_cover(path);
      respond(cover ? ipc::Reply::value(Json(*cover)) : ipc::Reply::null());
    });
  };
  return plugin;
}

}  // namespace orvale::plugins::cover
