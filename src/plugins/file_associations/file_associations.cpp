#include "plugins/file_associations/file_associations.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "libs/error/io_error.h"
#include "libs/init/startup.h"
#include "libs/ipc/runtime.h"
#include "libs/log/log.h"
#include "libs/track/tags.h"
#include "libs/utils/extensions.h"
#include "libs/utils/text.h"

namespace orvale::plugins::file_associations {
namespace {

constexpr const char* kTag = "[file_associations] ";
constexpr const char* kNoWindow = "[file_associations] Main window not created, cannot open the files...";
constexpr const char* kPageGivenUp = "the window shows a failure in place of the page";
constexpr const char* kLogTarget = "orvale::plugins::file_associations";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a text reads as an absolute URL: a scheme name and a colon. Only the wording of the refusal
// depends on it; a file URL is never taken as a path.
bool looks_like_url(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

std::string arg_debug(const std::string& text) { return debug_quote(utils::utf8_lossy(text)); }

// Reads later launches' files, one launch after another in the order they were handed over, so that
// their tracks reach the page in that order: one thread. Never destroyed (nor is the pool it reads on):
// nothing waits for it at the end, and a read under way then ends with the process.
void post_to_launch_reader(std::function<void()> job) {
  static auto* reader = new boost::asio::thread_pool(1);
  boost::asio::post(*reader, [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      // The launch's files are not played, which the log says; the next launch is read all the same.
      log::error(kLogTarget, std::string("Handling the opened files failed: ") + e.what());
    }
  });
}

// The end of a later launch's handling, on the event-loop thread, once its files are read: none when no
// argument was a usable path, else PlaybackStart's payload (the tracks' JSON array).
void send_to_page(ipc::Host& host, const OpenedFilesActions& actions, std::optional<std::string> payload,
                  const LinePrinter& print) {
  if (!payload) return print(std::string(kTag) + "No tracks found in opened files, do nothing");
  if (!host.has_window("main")) return print(kNoWindow);
  auto tell = [&actions](const std::string& why) {
    if (actions.show_error) actions.show_error("Something went wrong when attempting to play this file: " + why);
  };
  // A page given up for the failure text would lose them without a word: the user is told instead.
  if (actions.page_given_up && actions.page_given_up()) return tell(kPageGivenUp);
  try {
    host.emit_text("PlaybackStart", std::move(*payload));
  } catch (const std::exception& e) {
    tell(e.what());
  }
}

}  // namespace

void print_to_stdout(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::vector<Result<Track>> load_opened_tracks(const std::vector<std::string>& paths, const TagReads& reads) {
  // Result has no empty state, so each slot starts empty and is filled by its own worker.
  std::vector<std::optional<Result<Track>>> slots(paths.size());
  ReadJournal journal(reads, runtime::parallel_task_count(paths.size()));
  runtime::parallel_for_workers(
      paths.size(), [&](std::size_t worker, std::size_t i) { slots[i].emplace(journal.read(worker, paths[i])); },
      runtime::Pool::OpenedFiles);
  std::vector<Result<Track>> out;
  out.reserve(paths.size());
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

std::optional<std::vector<Track>> collect_tracks_from_args(const std::vector<std::string>& args,
                                                           const std::string& base_dir, const LinePrinter& print,
                                                           const std::filesystem::path& journal_folder) {
  std::vector<std::string> valid;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.empty() && arg[0] == '-') continue;
    std::string full = arg;
    if (!arg.empty() && arg[0] != '/' && !base_dir.empty()) full = base_dir + "/" + arg;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(full.c_str(), nullptr), &std::free);
    if (!resolved) {
      const int error_number = errno;
      print(std::string(kTag) + (looks_like_url(arg) ? "Failed to canonicalize path " : "Invalid argument ") +
            arg_debug(arg) + ": " + io_error_debug(std::error_code(error_number, std::generic_category())));
      continue;
    }
    valid.emplace_back(resolved.get());
  }
  print(std::string(kTag) + "Found those valid paths: " + debug_list(valid));
  if (valid.empty()) return std::nullopt;

  std::vector<std::string> audio;
  for (auto& path : valid)
    if (utils::has_supported_extension(path, utils::SUPPORTED_EXTENSIONS)) audio.push_back(std::move(path));

  std::vector<Track> tracks;
  for (auto& result : load_opened_tracks(audio, TagReads{journal_folder})) {
    if (result)
      tracks.push_back(std::move(result).value());
    else
      print(std::string(kTag) + "Error processing track: " + result.error().debug());
  }
  return tracks;
}

std::string initial_queue_json(const std::optional<std::vector<Track>>& tracks) {
  return tracks ? tracks_to_json_text(*tracks) : "null";
}

std::string initial_queue_script(const std::optional<std::vector<Track>>& tracks) {
  return init::initial_queue_script(initial_queue_json(tracks));
}

ipc::Plugin make_file_associations_plugin(const std::vector<std::string>& argv, const LinePrinter& print,
                                          const std::filesystem::path& journal_folder) {
  print(std::string(kTag) + "Handling opened files at startup: " + debug_list(argv));
  ipc::Plugin plugin;
  plugin.name = "file_associations";
  plugin.init_script = initial_queue_script(collect_tracks_from_args(argv, {}, print, journal_folder));
  return plugin;
}

void handle_opened_files(ipc::Host& host, const OpenedFilesActions& actions, const std::vector<std::string>& args,
                         const std::string& cwd, const LinePrinter& print,
                         const std::filesystem::path& journal_folder) {
  if (!host.has_window("main")) return print(kNoWindow);
  if (actions.focus_main_window) actions.focus_main_window();
  print(std::string(kTag) + "Handling opened files from command line arguments: " + debug_list(args));

  // Beside the loop: all that grows with the launch (reading, admitting and writing out its files). The
  // host is touched only on the loop, which it outlives.
  post_to_launch_reader([&host, actions, args, cwd, print, journal_folder] {
    auto tracks = actions.read ? actions.read(args, cwd) : collect_tracks_from_args(args, cwd, print, journal_folder);
    std::optional<std::string> payload;
    if (tracks) {
      std::vector<std::string> paths;
      for (const auto& track : *tracks) paths.push_back(track.path);
      print(std::string(kTag) + "Sending queue to UI: " + debug_list(paths));
      // Opened files are usually outside the library folders; the player loads them through the asset
      // origin.
      if (actions.allow_asset)
        for (const auto& path : paths) actions.allow_asset(path);
      payload = tracks_to_json_text(*tracks);
    }
    actions.run_on_loop([&host, actions, print, payload = std::move(payload)]() mutable {
      send_to_page(host, actions, std::move(payload), print);
    });
  });
}

}  // namespace orvale::plugins::file_associations
