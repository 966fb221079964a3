/*
 * Builds the single-instance plugin. Its setup hook claims the running-instance lock, then either
 * keeps the claimed primary as host state and listens for later launches, or ends this launch with
 * exit code 0 or 1. When a launch could not hand over, report_lines and not_handed_over_message
 * describe the failure. Both list files through name_files, so standard error, the log and the
 * message window cut the list at the same 10 files.
 */
#include "libs/instance/instance_plugin.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "libs/log/log.h"
#include "libs/utils/shown_path.h"

namespace orvale::instance {
namespace {

// The most files a message names one by one; the rest are counted.
constexpr std::size_t kFilesNamed = 10;

// The files a message names one by one, in their shown forms; the rest it counts.
struct NamedFiles {
  std::vector<std::string> shown;
  std::size_t more = 0;
};

NamedFiles name_files(const std::vector<std::string>& files) {
  NamedFiles named;
  for (std::size_t i = 0; i < files.size() && i < kFilesNamed; ++i)
    named.shown.push_back(utils::shown_path(files[i], kShownColumns));
  // shown never outgrows files, so this cannot wrap: 13 files give 10 shown and more = 3.
  named.more = files.size() - named.shown.size();
  return named;
}

// Why this launch ends, then the files it does not open: the lines for standard error and the log.
std::vector<std::string> report_lines(const std::string& reason, const std::vector<std::string>& files) {
  std::vector<std::string> lines{"Could not hand over to the running instance, not starting a second one: " + reason};
  const NamedFiles named = name_files(files);
  for (const auto& file : named.shown) lines.push_back("Not opened: " + file);
  if (named.more > 0)
    lines.push_back("Not opened: " + std::to_string(named.more) + (named.more == 1 ? " more file" : " more files"));
  return lines;
}

}  // namespace

std::string current_working_dir() {
  // getcwd with a null buffer and size 0 allocates a buffer of its own, which the unique_ptr frees
  // with std::free.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

UserMessage not_handed_over_message(const std::string& product, const NotHandedOver& why,
                                    const std::vector<std::string>& files) {
  UserMessage message;
  message.title = product + (why.refused ? " cannot open files now" : " is not responding");
  message.text = product + " is already running, but " +
                 (why.refused ? "it cannot open files now. Close it and start it again." : "it does not respond.");
  if (files.empty()) {
    // A refusal's text already tells the user to close and restart, so only an unresponsive
    // instance with no files gets this advice.
    if (!why.refused) message.text += " Try again later, or close it and start it again.";
    return message;
  }
  message.text += files.size() == 1 ? "\n\nThis file was not opened:" : "\n\nThese files were not opened:";
  NamedFiles named = name_files(files);
  message.files = std::move(named.shown);
  if (named.more > 0) message.more = "and " + std::to_string(named.more) + " more";
  return message;
}

ipc::Plugin make_single_instance_plugin(SingleInstanceSetup setup) {
  ipc::Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [setup = std::move(setup)](ipc::Host& host) {
    auto claim = try_become_primary(setup.identifier, {setup.argv, setup.cwd}, setup.options);
    auto exit_process = [&](int code) {
      if (setup.exit_process)
        setup.exit_process(code);
      else
        std::exit(code);
    };
    // A second instance would share the database and the settings with the running one: refuse.
    const std::vector<std::string> files = files_named(setup.argv);
    // Each line goes to the log on its own, while standard error gets all of them in one write,
    // flushed before any exit.
    auto report = [&files](const std::string& reason) {
      std::string text;
      for (const auto& line : report_lines(reason, files)) {
        log::error("orvale::libs::instance", line);
        text += line + "\n";
      }
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    };
    if (!claim) {
      report(claim.error().display());
      exit_process(1);
      return;
    }
    if (claim->not_handed_over) {
      report(claim->not_handed_over->reason);
      // tell_user runs before exit_process, so the launch ends only after the user has been told.
      if (setup.tell_user) setup.tell_user(*claim->not_handed_over, files);
      exit_process(1);
      return;
    }
    if (claim->handed_over()) {
      exit_process(0);
      return;
    }
    host.state().manage(claim->primary);
    // Reached only by the launch that took the lock; from here on, later launches reach
    // on_handover.
    claim->primary->listen(setup.on_handover);
  };
  return plugin;
}

}  // namespace orvale::instance
