// Audio files opened through the desktop: at start-up they become the initial play queue
// (__PELLORY_INITIAL_QUEUE); a later launch's files reach the running instance, which sends them to
// the page as PlaybackStart. The files are played as they are, never added to the library.
// Every message here is a plain line on standard output tagged "[file_associations]".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/error/app_error.h"
#include "libs/init/startup.h"
#include "libs/ipc/host.h"
#include "libs/ipc/plugin.h"
#include "libs/track/read_journal.h"
#include "libs/track/track.h"

namespace orvale::plugins::file_associations {

// Where the "[file_associations]" lines go; standard output unless a test captures them.
using LinePrinter = std::function<void(const std::string& line)>;
void print_to_stdout(const std::string& line);

// The debug form of an argument list: ["a", "b\\c"].
using init::debug_list;

// The arguments after the program's path that name files, made canonical (`realpath`); a relative one
// resolves against `base_dir` (the launch's own working folder; empty: this process's). Each refused
// argument is printed, then the valid paths. None when no argument is a usable path; otherwise the
// tracks of the paths with a supported audio extension, in argument order, leaving out (and printing)
// those whose tags cannot be read.
// The reads are journaled in `journal_folder` (the storage folder; empty: not journaled).
std::optional<std::vector<Track>> collect_tracks_from_args(const std::vector<std::string>& args,
                                                           const std::string& base_dir = {},
                                                           const LinePrinter& print = print_to_stdout,
                                                           const std::filesystem::path& journal_folder = {});

// One result per path, in path order, read on the data-parallel pool. With a journal folder, a file whose
// read once took the program down is not read again until it changes (it fails with TagRead).
std::vector<Result<Track>> load_opened_tracks(const std::vector<std::string>& paths, const TagReads& reads = {});

// "null" for none, else the tracks' JSON array ("[]" when empty).
std::string initial_queue_json(const std::optional<std::vector<Track>>& tracks);
// The injected script that sets window.__PELLORY_INITIAL_QUEUE.
std::string initial_queue_script(const std::optional<std::vector<Track>>& tracks);

// The plugin `file_associations`: prints "[file_associations] Handling opened files at startup: ..." with
// the whole argument list (program path first), reads the files named there and carries the initial
// queue script; it has no commands and no hooks.
ipc::Plugin make_file_associations_plugin(const std::vector<std::string>& argv,
                                          const LinePrinter& print = print_to_stdout,
                                          const std::filesystem::path& journal_folder = {});

// A launch's arguments read into tracks, as collect_tracks_from_args does with the launch's working folder.
using ReadLaunch =
    std::function<std::optional<std::vector<Track>>(const std::vector<std::string>& args, const std::string& cwd)>;

// What handling a later launch needs of the running program besides the Host.
struct OpenedFilesActions {
  // Shows the main window, raised and with the input focus; failures are ignored.
  std::function<void()> focus_main_window;
  // Admits one file to the asset protocol's scope so the page can load it; failures are ignored.
  std::function<void(const std::string& path)> allow_asset;
  // Shows an error message box titled with the product name, without waiting for it.
  std::function<void(const std::string& text)> show_error;
  // Hands work back to the event-loop thread, in the order it is handed (shell::run_on_main). Required.
  std::function<void(std::function<void()> work)> run_on_loop;
  // Reads the launch's files; none: collect_tracks_from_args, journaled in the storage folder.
  ReadLaunch read;
  // Whether the main window shows a failure in place of the page, which would lose the files without a
  // word: they are not sent then, and show_error says so. None: never.
  std::function<bool()> page_given_up;
};

// A later launch's files. On the event-loop thread, where it is called: focuses the main window and
// returns. Beside the loop, the files are read (relative paths against the later launch's working folder
// `cwd`) by one thread that takes the launches in the order they were handed over, on a data-parallel
// pool of their own, so that neither a launch of many files nor a library scan holds the loop, and a
// scan's reads never delay a launch's; the files are admitted to the asset scope and their tracks written
// out as JSON there too. Back on the loop, in that same order: emits PlaybackStart with the tracks (also
// an empty list) to every listener. The reads are journaled in `journal_folder` (the storage folder;
// empty: not journaled).
void handle_opened_files(ipc::Host& host, const OpenedFilesActions& actions, const std::vector<std::string>& args,
                         const std::string& cwd, const LinePrinter& print = print_to_stdout,
                         const std::filesystem::path& journal_folder = {});

}  // namespace orvale::plugins::file_associations
