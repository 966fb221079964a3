/*
 * Produces two script texts the shell injects into pages: the bridge that defines
 * window.__ORVALE__, and a blocker for some keyboard shortcuts and the context menu. Both are
 * self-invoking functions held in raw string literals, so the only global they add is the bridge
 * object.
 */
#include "shell/core/bridge.h"

#include "libs/ipc/json.h"

namespace orvale::shell {

std::string bridge_script(std::string_view asset_base) {
  // Encoded as a JSON string, so the asset base lands in the script as a quoted, escaped literal.
  std::string base = dump_json(Json(std::string(asset_base)));
  // The script returns early when a bridge already exists, so a second injection keeps the first
  // one. invoke resolves with the envelope's value or throws its error; when body is a string, it
  // fetches that address instead. Calls with the same command and address share one fetch until it
  // settles. A gzip content type is decompressed in the page, and parts above 1 are fetched as
  // address/0 up to address/n-1 and joined in order.
  return R"JS((function () {
  if (window.__ORVALE__) return;
  var handler = window.webkit.messageHandlers.orvale;
  var callbacks = new Map();
  var nextCallback = 1;
  // Calls that shared one read are named one body address: fetched and parsed once for all the calls
  // waiting on it, each handed the same value. A long array comes in parts, joined in order.
  var bodies = new Map();
  function fetchPart(cmd, url) {
    return fetch(url).then(function (response) {
      if (!response.ok) throw "Unreadable reply to " + cmd;
      if (response.headers.get("content-type") !== "application/gzip") return response.json();
      return new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).json();
    });
  }
  function fetchBody(cmd, url, parts) {
    var key = cmd + " " + url;
    if (bodies.has(key)) return bodies.get(key);
    var body = !(parts > 1) ? fetchPart(cmd, url) : Promise.all(
      Array.from({ length: parts }, function (_, i) { return fetchPart(cmd, url + "/" + i); })
    ).then(function (arrays) { return [].concat.apply([], arrays); });
    bodies.set(key, body);
    var settled = function () { bodies.delete(key); };
    body.then(settled, settled);
    return body;
  }
  var bridge = {
    assetBase: )JS" +
         base + R"JS(,
    convertFileSrc: function (path) { return bridge.assetBase + "/" + encodeURIComponent(path); },
    invoke: function (cmd, args) {
      return handler.postMessage(JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args }))
        .then(function (text) {
          var envelope = JSON.parse(text);
          if (!envelope.ok) throw envelope.error;
          if (typeof envelope.body !== "string") return envelope.value;
          return fetchBody(cmd, envelope.body, envelope.parts);
        });
    },
    transformCallback: function (fn, once) {
      var id = nextCallback++;
      callbacks.set(id, function (value) { if (once) callbacks.delete(id); return fn(value); });
      return id;
    },
    unregisterCallback: function (id) { callbacks.delete(id); },
    dispatch: function (id, eventText) {
      var callback = callbacks.get(id);
      if (callback) callback(JSON.parse(eventText));
    }
  };
  // Writable on purpose: the page installs its own dispatch over this one.
  window.__ORVALE__ = bridge;
})();)JS";
}

std::string prevent_default_script() {
  // Each row holds a key and four 0/1 flags for alt, ctrl, meta and shift. A keydown is suppressed
  // only when the key matches case-insensitively and all four modifier states are equal. The
  // listeners run in the capture phase, ahead of the page's own handlers.
  return R"JS((function () {
  // key, alt, ctrl, meta, shift
  var blocked = [
    ["F3", 0, 0, 0, 0], ["f", 0, 1, 0, 0], ["g", 0, 1, 0, 0], ["g", 0, 1, 0, 1],
    ["F7", 0, 0, 0, 0], ["i", 0, 1, 0, 1], ["j", 0, 1, 0, 0],
    ["F5", 0, 0, 0, 0], ["F5", 0, 1, 0, 0], ["F5", 0, 0, 0, 1], ["r", 0, 1, 0, 0], ["r", 0, 1, 0, 1],
    ["u", 0, 1, 0, 0], ["o", 0, 1, 0, 0], ["p", 0, 1, 0, 0], ["p", 0, 1, 0, 1]
  ];
  window.addEventListener("keydown", function (e) {
    var key = String(e.key).toLowerCase();
    for (var i = 0; i < blocked.length; i++) {
      var b = blocked[i];
      if (b[0].toLowerCase() === key && !!b[1] === e.altKey && !!b[2] === e.ctrlKey &&
          !!b[3] === e.metaKey && !!b[4] === e.shiftKey) { e.preventDefault(); return; }
    }
  }, true);
  window.addEventListener("contextmenu", function (e) { e.preventDefault(); }, true);
})();)JS";
}

}  // namespace orvale::shell
