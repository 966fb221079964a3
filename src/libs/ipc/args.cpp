/*
 * Builds the error texts that the JsonRead readers in args.h throw. describe_unexpected names what
 * was found by its JSON kind, and integer_type_name names the expected integer. The two throwers
 * join these into a JsonFormError, which Args turns into InvalidArgs.
 */
#include "libs/ipc/args.h"

#include <cmath>
#include <cstdio>

namespace orvale::ipc {

std::string describe_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + dump_json(v);
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      double d = v.get<double>();
      std::string text = dump_json(v);
      // A whole float whose text has no '.', 'e' or 'E' gets ".0" added, so 3.0 dumped as "3"
      // reads "floating point `3.0`". Non-finite values keep their dumped text.
      if (std::isfinite(d) && d == std::floor(d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

void throw_invalid_type(const Json& value, const std::string& expected) {
  throw JsonFormError("invalid type: " + describe_unexpected(value) + ", expected " + expected);
}

const char* integer_type_name(bool is_signed, int bits) {
  switch (bits) {
    case 8:
      return is_signed ? "i8" : "u8";
    case 16:
      return is_signed ? "i16" : "u16";
    case 32:
      return is_signed ? "i32" : "u32";
    // Any width other than 8, 16 or 32 bits is named as 64-bit.
    default:
      return is_signed ? "i64" : "u64";
  }
}

void throw_invalid_integer(const Json& value, const char* type_name) {
  throw JsonFormError("invalid value: " + describe_unexpected(value) + ", expected " + type_name);
}

}  // namespace orvale::ipc
