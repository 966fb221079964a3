/*
 * Builds and formats AppError values. The factories fall into three groups: kinds that carry a
 * message and a debug form (through wrapped), NoSleep with its sub-kind and power request number,
 * and kinds with only a text or no payload at all. display() gives the user-facing text, and
 * debug() gives a Kind(payload) form built from the same data. debug_quote escapes text as a
 * quoted literal for those debug forms. error_to_ipc_string encodes the display text as one JSON
 * string.
 */
#include "libs/error/app_error.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace orvale {
namespace {

// An empty debug counts as none given, so the quoted message stands in, e.g. message `disk full`
// makes debug() show IO("disk full").
std::string own_debug(std::string& message, std::string& debug) {
  return debug.empty() ? debug_quote(message) : std::move(debug);
}

}  // namespace

// The kinds that wrap a message: without a debug form of its own, the message quoted stands for it.
AppError AppError::wrapped(Kind kind, std::string message, std::string debug) {
  // The debug form is taken first because own_debug reads the message before it is moved.
  auto d = own_debug(message, debug);
  return AppError(kind, std::move(message), std::move(d));
}
AppError AppError::io(std::string message, std::string debug) {
  return wrapped(Kind::IO, std::move(message), std::move(debug));
}
AppError AppError::host(std::string message, std::string debug) {
  return wrapped(Kind::Host, std::move(message), std::move(debug));
}
AppError AppError::tag_read(std::string message, std::string debug) {
  return wrapped(Kind::TagRead, std::move(message), std::move(debug));
}
AppError AppError::database(std::string message, std::string debug) {
  return wrapped(Kind::Database, std::move(message), std::move(debug));
}
AppError AppError::database_migration(std::string message, std::string debug) {
  return wrapped(Kind::DatabaseMigration, std::move(message), std::move(debug));
}
AppError AppError::unknown(std::string message, std::string debug) {
  return wrapped(Kind::Unknown, std::move(message), std::move(debug));
}
AppError AppError::no_sleep(NoSleepKind kind, int request_type) {
  // The message and debug stay empty; display() and debug() derive their text from the sub-kind
  // and request type.
  AppError e(Kind::NoSleep, {}, {});
  e.no_sleep_kind_ = kind;
  e.request_type_ = request_type;
  return e;
}
// The text is stored unquoted; display() adds the prefix and debug() adds the quoting.
AppError AppError::config(std::string text) { return AppError(Kind::Config, std::move(text), {}); }
AppError AppError::playlist_not_found() { return AppError(Kind::PlaylistNotFound, {}, {}); }
AppError AppError::id_generation(std::string path) { return AppError(Kind::IDGeneration, std::move(path), {}); }
AppError AppError::id3_no_tags(std::string path) { return AppError(Kind::ID3NoTags, std::move(path), {}); }

const char* AppError::kind_name() const {
  switch (kind_) {
    case Kind::IO:
      return "IO";
    case Kind::Host:
      return "Host";
    case Kind::TagRead:
      return "TagRead";
    case Kind::Database:
      return "Database";
    case Kind::DatabaseMigration:
      return "DatabaseMigration";
    case Kind::NoSleep:
      return "NoSleep";
    case Kind::Config:
      return "Config";
    case Kind::Unknown:
      return "Unknown";
    case Kind::PlaylistNotFound:
      return "PlaylistNotFound";
    case Kind::IDGeneration:
      return "IDGeneration";
    case Kind::ID3NoTags:
      return "ID3NoTags";
  }
  // Reached only for a value outside the listed enumerators.
  return "Unknown";
}

std::string AppError::display() const {
  // E.g. request type 1 gives "POWER_REQUEST_TYPE(1)".
  const std::string request_type = "POWER_REQUEST_TYPE(" + std::to_string(request_type_) + ")";
  switch (kind_) {
    case Kind::NoSleep:
      switch (no_sleep_kind_) {
        case NoSleepKind::Prevent:
          return "Could not prevent power save mode for option " + request_type;
        case NoSleepKind::Clear:
          return "Could not clear power save mode for option " + request_type;
        case NoSleepKind::Create:
          return "Could not create a PowerRequest";
      }
      // An unlisted sub-kind displays as empty text.
      return {};
    case Kind::Config:
      return "An error occurred while manipulating the config: " + text_;
    case Kind::PlaylistNotFound:
      return "Playlist not found";
    case Kind::IDGeneration:
      return "Failed to generate ID for path: " + text_;
    case Kind::ID3NoTags:
      return "Failed to find ID3 tags for path: " + text_;
    // The wrapped kinds display their message exactly as given.
    default:
      return text_;
  }
}

std::string AppError::debug() const {
  std::string name = kind_name();
  switch (kind_) {
    case Kind::PlaylistNotFound:
      return name;
    case Kind::NoSleep: {
      const std::string request_type = "POWER_REQUEST_TYPE(" + std::to_string(request_type_) + ")";
      switch (no_sleep_kind_) {
        case NoSleepKind::Prevent:
          return name + "(PreventSleep(" + request_type + "))";
        case NoSleepKind::Clear:
          return name + "(ClearSleep(" + request_type + "))";
        case NoSleepKind::Create:
          return name + "(CreateRequest)";
      }
      return name;
    }
    case Kind::Config:
    case Kind::IDGeneration:
    case Kind::ID3NoTags:
      // E.g. id_generation("/a b") debugs as IDGeneration("/a b").
      return name + "(" + debug_quote(text_) + ")";
    default:
      // debug_ is inserted as already formatted, not quoted again, e.g. Database(SqliteError {
      // code: 1, message: "…" }).
      return name + "(" + debug_ + ")";
  }
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Iterating as unsigned char lets bytes from 0x80 up, such as UTF-8, pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string error_to_ipc_string(const AppError& error) {
  // Dumps with no indentation and without ASCII escaping; the replace handler swaps invalid UTF-8
  // for U+FFFD instead of throwing, e.g. "Playlist not found" comes out with its surrounding JSON
  // quotes.
  return nlohmann::json(error.display()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvale
