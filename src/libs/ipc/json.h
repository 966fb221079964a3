#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvale {

// JSON values keep their keys in insertion order: records go to the page with their fields in a fixed order.
using Json = nlohmann::ordered_json;

// Compact JSON text; invalid UTF-8 is replaced, never thrown on.
inline std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvale
