// A plugin: a name, its commands, optional managed state, a script injected into the page and hooks.
// The page calls a command as "plugin:" + name + "|" + command with one JSON object of arguments.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "libs/ipc/args.h"
#include "libs/ipc/host.h"
#include "libs/ipc/json.h"

namespace orvale::ipc {

// The outcome of a command: JSON text that resolves the page's call, or the plain text that rejects it.
struct Reply {
  bool ok = true;
  std::string body;
  // A JSON text shared with other answers (one large value given to many calls): when set, it is the
  // value and `body` is empty.
  std::shared_ptr<const std::string> shared;

  static Reply value(const Json& v) { return {true, dump_json(v), nullptr}; }
  static Reply json_text(std::string text) { return {true, std::move(text), nullptr}; }
  static Reply shared_json(std::shared_ptr<const std::string> text) { return {true, {}, std::move(text)}; }
  static Reply null() { return {true, "null", nullptr}; }
  static Reply error(std::string text) { return {false, std::move(text), nullptr}; }

  // The value's JSON text (or the error text).
  std::string_view text() const { return shared ? std::string_view(*shared) : std::string_view(body); }
  // The text as a shared one, without copying it.
  std::shared_ptr<const std::string> take_shared() {
    if (shared) return std::move(shared);
    return std::make_shared<const std::string>(std::move(body));
  }
};

// Answers the page's call. Must be called exactly once, from any thread.
using Respond = std::function<void(Reply)>;

struct CommandContext {
  std::string command;       // the command's own name, such as "get_all_tracks"
  std::string window_label;  // the calling window, such as "main"
  Json args;                 // the call's argument object
  Host* host = nullptr;
  Respond respond;

  Args arguments() const { return Args(args, command); }
};

using Command = std::function<void(CommandContext)>;

// The shell's refusals, the same for every plugin.
inline std::string not_allowed_text(const std::string& full_command) {
  return "Command " + full_command + " not allowed by ACL";
}
inline std::string not_found_text(const std::string& command) { return "Command " + command + " not found"; }
inline std::string state_not_managed_text(const std::string& field, const std::string& command) {
  return "state not managed for field `" + field + "` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// Looks up managed state for a command; when missing, answers the call with the shell's refusal and
// returns null, so the command can simply return.
template <typename T>
std::shared_ptr<T> require_state(CommandContext& ctx, const std::string& field) {
  auto value = ctx.host->state().get<T>();
  if (!value) ctx.respond(Reply::error(state_not_managed_text(field, ctx.command)));
  return value;
}

// Runs `body`, answering the call with the refusal text when an argument cannot be read.
// `body` returns the Reply to send.
template <typename Body>
void answer(CommandContext& ctx, Body&& body) {
  try {
    ctx.respond(body());
  } catch (const InvalidArgs& e) {
    ctx.respond(Reply::error(e.what()));
  }
}

struct Plugin {
  std::string name;
  std::map<std::string, Command> commands;
  // Script run in the main frame of every document before the page's own scripts.
  std::optional<std::string> init_script;
  // On the event-loop thread while the application is built, in registration order.
  std::function<void(Host&)> setup;
  // On the event-loop thread after a page in window `label` started (`finished` false) or finished loading.
  std::function<void(Host&, const std::string& label, const std::string& url, bool finished)> on_page_load;
  // On the event-loop thread for window events such as "focused" or "close-requested".
  std::function<void(Host&, const std::string& label, const std::string& event)> on_window_event;
  // On the event-loop thread once the loop has ended, in registration order, before any state is let
  // go of: stop background work (a scan) and wait for it to let go of what it uses.
  std::function<void(Host&)> on_exit;
};

}  // namespace orvale::ipc
