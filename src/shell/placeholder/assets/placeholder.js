// Stands in for the interface until ui/dist exists: it attaches to the log stream, says it is ready and
// shows the window, as the real interface does at the end of its start.
const bridge = window.__ORVALE__;
const listenId = bridge.transformCallback((event) => console.log(event.payload.message));
bridge.invoke("plugin:event|listen", { event: "log://log", target: { kind: "Any" }, handler: listenId })
  .then(() => bridge.invoke("plugin:log|log", { level: 3, message: "UI is ready!" }))
  .catch(() => {})
  .finally(() => bridge.invoke("plugin:app-menu|show_window", {}).catch(() => {}));
