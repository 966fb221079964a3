// Calls into the page: a callback the page registered (an event listener, a command's answer channel)
// run with JSON values, from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvale::shell {

// Calls the page's callback `handler` in web view `label` with the JSON text `json_text`.
// Callable from any thread.
void call_page_callback(const std::string& label, std::int64_t handler, std::string json_text);
// Calls the callback once per text, in order, with one call into the page. Callable from any thread.
void call_page_callback_many(const std::string& label, std::int64_t handler, std::vector<std::string> json_texts);

}  // namespace orvale::shell
