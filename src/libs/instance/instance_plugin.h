// The `single-instance` plugin: its setup hook (third in the chain, after the log facility's) claims
// the running-instance lock. A later launch hands its arguments and working folder over there and
// ends with exit code 0, before the config, database and sleep-blocker setups run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "libs/instance/single_instance.h"
#include "libs/ipc/plugin.h"

namespace orvale::instance {

struct SingleInstanceSetup {
  std::string identifier;         // the application identifier: names the lock's folder
  std::vector<std::string> argv;  // this launch's whole argument list, program path first
  std::string cwd;                // this launch's working folder
  // Runs on the listener thread for each later launch; the shell moves the work onto its event loop
  // there (and calls file_associations::handle_opened_files).
  HandoverCallback on_handover;
  // Ends a launch that handed over (0) or could not (1); std::exit by default.
  std::function<void(int code)> exit_process;
  // Tells the user that the running instance did not take this launch's work, naming the files it
  // carried (files_named), and returns once they have read it: a launch started from a file manager has
  // no terminal for standard error. None: standard error and the log only.
  std::function<void(const NotHandedOver& why, const std::vector<std::string>& files)> tell_user;
  Options options;
};

// What that message window says, for the program named `product`: its title, its text, and the files not
// opened as the window lists them, each in its shown form (utils::shown_path: on one line, characters that
// would not print as they are escaped, at most kShownColumns wide), at most 10 of them.
struct UserMessage {
  std::string title;
  std::string text;                // why; then, when files were not opened, the heading of their list
  std::vector<std::string> files;  // the files named one by one, shown forms
  std::string more;                // "and N more" past those; empty when every file is named
};
UserMessage not_handed_over_message(const std::string& product, const NotHandedOver& why,
                                    const std::vector<std::string>& files);

// How wide (in columns: utils::shown_path) a file's name is shown at most, in the window and on standard
// error: the message window of the widest name (70 "W"s, some 950 pixels at the default font, DejaVu Sans 10)
// fits a screen 1,024 pixels wide.
inline constexpr std::size_t kShownColumns = 70;

// The running instance is managed state (PrimaryInstance), so `process|restart` can release it first.
// When the claim fails (the folder cannot be made private) or the running instance does not take the
// handover (it does not answer in time, or refuses), the failure goes to standard error and the log, the
// user is told of the latter (tell_user), and the launch ends with exit code 1: never two instances on
// one storage folder. Standard error and the log name the files not opened, one line each, in the
// message's shown form ("Not opened: <file>", and "Not opened: N more files" past the 10th).
ipc::Plugin make_single_instance_plugin(SingleInstanceSetup setup);

// This process's working folder; empty when it cannot be read (removed meanwhile).
std::string current_working_dir();

}  // namespace orvale::instance
