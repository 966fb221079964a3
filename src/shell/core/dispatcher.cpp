/*
 * Judges one message posted by the page and runs the command it names, answering with an envelope
 * of the form {"ok":true,"value":...} or {"ok":false,"error":"..."}. dispatch wraps
 * dispatch_answer. Every refusal, and any exception the command throws, comes back as an error
 * answer rather than an exception.
 */
#include "shell/core/dispatcher.h"

#include <atomic>
#include <memory>

namespace orvale::shell {

// value_json is spliced in as it stands, so it must already be JSON text; the 20 extra bytes cover
// the 17 characters of the wrapper.
std::string ok_envelope(std::string_view value_json) {
  std::string out;
  out.reserve(value_json.size() + 20);
  out += "{\"ok\":true,\"value\":";
  out += value_json;
  out += "}";
  return out;
}

std::string error_envelope(std::string_view text) {
  return "{\"ok\":false,\"error\":" + dump_json(Json(std::string(text))) + "}";
}

// "plugin:fs|read" gives fs and read. An empty plugin or an empty command fails, and the command
// keeps everything after the first bar.
bool split_command_key(std::string_view key, std::string& plugin, std::string& command) {
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return false;
  auto bar = key.find('|', prefix.size());
  if (bar == std::string_view::npos || bar == prefix.size() || bar + 1 == key.size()) return false;
  plugin = std::string(key.substr(prefix.size(), bar - prefix.size()));
  command = std::string(key.substr(bar + 1));
  return true;
}

void Dispatcher::dispatch(std::string_view message, const CallOrigin& origin, Reply reply) const {
  dispatch_answer(message, origin, [reply = std::move(reply)](ipc::Reply r) {
    reply(r.ok ? ok_envelope(r.text()) : error_envelope(r.body));
  });
}

void Dispatcher::dispatch_answer(std::string_view message, const CallOrigin& origin, ipc::Respond answer) const {
  auto reply = [&answer](std::string text) { answer(ipc::Reply::error(std::move(text))); };
  Json request = Json::parse(message, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    reply("invalid command message");
    return;
  }
  const std::string key = request["cmd"].get<std::string>();
  Json args = request.contains("args") && !request["args"].is_null() ? request["args"] : Json::object();

  // The capability is checked before the key's form, so a key that is not permitted is refused as
  // not allowed even when it names no command.
  if (!capability_.permits(key, origin.window_label, origin.local_page)) {
    reply(ipc::not_allowed_text(key));
    return;
  }
  std::string plugin_name, command_name;
  if (!split_command_key(key, plugin_name, command_name)) {
    reply(ipc::not_found_text(key));
    return;
  }
  const ipc::Plugin* plugin = registry_.find(plugin_name);
  auto command = plugin ? plugin->commands.find(command_name) : decltype(plugin->commands.end()){};
  if (!plugin || command == plugin->commands.end()) {
    reply(ipc::not_found_text(command_name));
    return;
  }

  // The page's promise settles once; a command that answers twice has its second answer dropped.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ipc::CommandContext ctx;
  ctx.command = command_name;
  ctx.window_label = origin.window_label;
  ctx.args = std::move(args);
  ctx.host = &host_;
  ctx.respond = [answered, answer](ipc::Reply r) {
    if (answered->exchange(true)) return;
    answer(std::move(r));
  };
  // Copied before ctx is moved into the command, so a throw can still be answered; if the command
  // had already answered before throwing, the flag drops this second answer.
  auto respond = ctx.respond;
  try {
    command->second(std::move(ctx));
  } catch (const std::exception& e) {  // argument faults (ipc::InvalidArgs) among them
    respond(ipc::Reply::error(e.what()));
  }
}

}  // namespace orvale::shell
