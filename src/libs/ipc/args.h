// Reading a command's arguments from the call's JSON object, with the shell's texts for a missing key
// or a value of the wrong form. The descriptions follow the wording the page has always seen:
// "invalid type: string \"x\", expected u32", "command get_track missing required key id".
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "libs/ipc/json.h"

namespace orvale::ipc {

// A value that does not have the form a reader expects; what() is the JSON reader's description.
class JsonFormError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole refusal of a call, ready to send: "invalid args `key` for command `cmd`: description".
class InvalidArgs : public std::runtime_error {
 public:
  InvalidArgs(const std::string& key, const std::string& command, const std::string& description)
      : std::runtime_error("invalid args `" + key + "` for command `" + command + "`: " + description) {}
};

// "invalid type: string \"x\"" style naming of what was found.
std::string describe_unexpected(const Json& value);
[[noreturn]] void throw_invalid_type(const Json& value, const std::string& expected);

// JsonRead<T>::read(value) turns a JSON value into T or throws JsonFormError. Specialize it for records.
template <typename T, typename Enable = void>
struct JsonRead;

template <>
struct JsonRead<std::string> {
  static std::string read(const Json& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

template <>
struct JsonRead<bool> {
  static bool read(const Json& v) {
    if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

const char* integer_type_name(bool is_signed, int bits);
[[noreturn]] void throw_invalid_integer(const Json& value, const char* type_name);

template <typename T>
struct JsonRead<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T read(const Json& v) {
    const char* name = integer_type_name(std::is_signed_v<T>, sizeof(T) * 8);
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throw_invalid_integer(v, name);
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        throw_invalid_integer(v, name);
      return static_cast<T>(n);
    }
    throw_invalid_type(v, name);
  }
};

template <typename T>
struct JsonRead<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T read(const Json& v) {
    if (!v.is_number()) throw_invalid_type(v, sizeof(T) == 4 ? "f32" : "f64");
    return v.get<T>();
  }
};

template <typename T>
struct JsonRead<std::optional<T>> {
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return JsonRead<T>::read(v);
  }
};

template <typename T>
struct JsonRead<std::vector<T>> {
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(JsonRead<T>::read(item));
    return out;
  }
};

// The arguments of one call.
class Args {
 public:
  Args(const Json& object, std::string command) : object_(object), command_(std::move(command)) {}

  // A required argument: missing (or null for a non-optional type) refuses the call.
  template <typename T>
  T required(const std::string& key) const {
    const Json* v = find(key);
    if (!v) throw InvalidArgs(key, command_, "command " + command_ + " missing required key " + key);
    try {
      return JsonRead<T>::read(*v);
    } catch (const JsonFormError& e) {
      throw InvalidArgs(key, command_, e.what());
    }
  }

  // An optional argument: missing or null gives nothing.
  template <typename T>
  std::optional<T> optional(const std::string& key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    try {
      return JsonRead<T>::read(*v);
    } catch (const JsonFormError& e) {
      throw InvalidArgs(key, command_, e.what());
    }
  }

  const std::string& command() const { return command_; }

 private:
  const Json* find(const std::string& key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  const Json& object_;
  std::string command_;
};

}  // namespace orvale::ipc
