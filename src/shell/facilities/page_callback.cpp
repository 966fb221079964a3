#include "shell/facilities/page_callback.h"

#include <webkit2/webkit2.h>

#include "libs/ipc/json.h"
#include "shell/shell.h"

namespace orvale::shell {

namespace {

// Calls `function_body` in the web view with the named string arguments. The argument dictionary is
// taken out of its floating state here and released after the call: WebKit only adds a reference of
// its own, so a floating one handed to it is never freed (measured: about 300 bytes kept per call,
// without end, when every log line was sent this way).
void call_page_function(const std::string& label, const char* function_body, std::int64_t handler, const char* name,
                        const std::string& text) {
  WebKitWebView* view = Shell::current().webview(label);
  if (!view) return;
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "handler", g_variant_new_int64(handler));
  g_variant_builder_add(&b, "{sv}", name, g_variant_new_string(text.c_str()));
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&b));
  webkit_web_view_call_async_javascript_function(view, function_body, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  g_variant_unref(arguments);
}

}  // namespace

void call_page_callback(const std::string& label, std::int64_t handler, std::string json_text) {
  run_on_main([label, handler, text = std::move(json_text)] {
    call_page_function(label, "window.__ORVALE__.dispatch(handler, value)", handler, "value", text);
  });
}

void call_page_callback_many(const std::string& label, std::int64_t handler, std::vector<std::string> json_texts) {
  if (json_texts.size() == 1) return call_page_callback(label, handler, std::move(json_texts.front()));
  // One string argument (a JSON array of the texts) rather than an array argument: one script call
  // and one conversion for the whole batch.
  Json texts = Json::array();
  for (auto& text : json_texts) texts.push_back(std::move(text));
  run_on_main([label, handler, text = dump_json(texts)] {
    call_page_function(label, "for (const value of JSON.parse(values)) window.__ORVALE__.dispatch(handler, value)",
                       handler, "values", text);
  });
}

}  // namespace orvale::shell
