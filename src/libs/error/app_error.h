// The back end's one error type and the result type every fallible operation returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvale {

class AppError {
 public:
  // The variants, in their fixed order.
  enum class Kind {
    IO,
    Host,
    TagRead,
    Database,
    DatabaseMigration,
    NoSleep,
    Config,
    Unknown,
    PlaylistNotFound,
    IDGeneration,
    ID3NoTags,
  };
  // The three ways a power request can fail.
  enum class NoSleepKind { Prevent, Clear, Create };

  // Wrapped failures of lower layers: `message` is their own text, `debug` their own debug form
  // (the quoted message when the layer has none of its own).
  static AppError io(std::string message, std::string debug = {});
  static AppError host(std::string message, std::string debug = {});
  static AppError tag_read(std::string message, std::string debug = {});
  static AppError database(std::string message, std::string debug = {});
  static AppError database_migration(std::string message, std::string debug = {});
  static AppError unknown(std::string message, std::string debug = {});
  // `request_type` is the number of the power request type; ignored for Create.
  static AppError no_sleep(NoSleepKind kind, int request_type = 1);
  static AppError config(std::string text);
  static AppError playlist_not_found();
  static AppError id_generation(std::string path);
  static AppError id3_no_tags(std::string path);

  Kind kind() const { return kind_; }
  // The variant's name, as the debug form starts.
  const char* kind_name() const;
  // The text shown to the user and sent to the page.
  std::string display() const;
  // The variant name with its payload's debug form in parentheses.
  std::string debug() const;
  // For wrapped failures the wrapped text; for the others the payload text.
  const std::string& payload() const { return text_; }

 private:
  static AppError wrapped(Kind kind, std::string message, std::string debug);
  AppError(Kind kind, std::string text, std::string debug)
      : kind_(kind), text_(std::move(text)), debug_(std::move(debug)) {}
  Kind kind_;
  std::string text_;
  std::string debug_;
  NoSleepKind no_sleep_kind_ = NoSleepKind::Create;
  int request_type_ = 0;
};

// Rust-like debug form of a text: double quotes, with backslash, quote and control characters escaped.
std::string debug_quote(std::string_view text);

// The answer of a failed command: a JSON string holding the error's display text.
std::string error_to_ipc_string(const AppError& error);

// A value or an AppError.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const AppError& error() const { return std::get<1>(v_); }
  AppError&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)) {}
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AppError& error() const { return *error_; }
  AppError&& take_error() { return std::move(*error_); }

 private:
  std::optional<AppError> error_;
};

}  // namespace orvale
