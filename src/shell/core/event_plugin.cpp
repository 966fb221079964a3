/*
 * Builds the "event" IPC plugin, whose four commands check the event name and then forward to the
 * shared EventHub. The hub is captured by reference, so it must outlive the plugin. Each command
 * reads its arguments inside ipc::answer and returns the reply it builds.
 */
#include "libs/ipc/plugin.h"
#include "shell/core/events.h"

namespace orvale::shell {

// listen {event, target, handler} -> id; unlisten {event, eventId}; emit {event, payload};
// emit_to {target, event, payload}.
ipc::Plugin make_event_plugin(EventHub& events) {
  ipc::Plugin p;
  p.name = "event";
  // Reads the required "event" argument and throws InvalidArgs, naming the field and the command,
  // when valid_event_name rejects it.
  auto checked_event = [](const ipc::Args& args) {
    auto name = args.required<std::string>("event");
    if (!valid_event_name(name)) throw ipc::InvalidArgs("event", args.command(), invalid_event_name_text());
    return name;
  };
  p.commands["listen"] = [&events, checked_event](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto args = ctx.arguments();
      auto event = checked_event(args);
      auto handler = args.required<std::int64_t>("handler");
      // Without "target" the listener hears every emit.
      Json target = ctx.args.contains("target") ? ctx.args["target"] : Json{{"kind", "Any"}};
      // The calling window's label is stored as the listener's web view, which is what
      // forget_webview later matches.
      auto id = events.listen(event, EventTarget::from_json(target), handler, ctx.window_label);
      return ipc::Reply::value(id);
    });
  };
  p.commands["unlisten"] = [&events, checked_event](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto args = ctx.arguments();
      auto event = checked_event(args);
      events.unlisten(event, args.required<std::uint64_t>("eventId"));
      return ipc::Reply::null();
    });
  };
  p.commands["emit"] = [&events, checked_event](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto event = checked_event(ctx.arguments());
      // A missing payload is sent as the serialized default Json value.
      events.emit(event, dump_json(ctx.args.contains("payload") ? ctx.args["payload"] : Json()));
      return ipc::Reply::null();
    });
  };
  p.commands["emit_to"] = [&events, checked_event](ipc::CommandContext ctx) {
    ipc::answer(ctx, [&] {
      auto event = checked_event(ctx.arguments());
      // A missing target gives from_json a default Json, which leaves `any` true.
      EventTarget target = EventTarget::from_json(ctx.args.contains("target") ? ctx.args["target"] : Json());
      std::string payload = dump_json(ctx.args.contains("payload") ? ctx.args["payload"] : Json());
      // An Any target reaches every listener of the event, the same as emit.
      if (target.any)
        events.emit(event, payload);
      else
        events.emit_to(target.label, event, payload);
      return ipc::Reply::null();
    });
  };
  return p;
}

}  // namespace orvale::shell
