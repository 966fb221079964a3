/*
 * Start-up helpers that need no window: a one-time move of the legacy settings folder to its
 * current name, opt-in environment variables, the text of the injected scripts, and running a
 * function on a joined thread with a chosen stack size. The functions share no state and can be
 * called in any order.
 */
#include "libs/init/startup.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/error/app_error.h"
#include "libs/utils/storage.h"
#include "libs/utils/text.h"

namespace orvale::init {

Result<bool> migrate_legacy_config_folder(const std::string& roaming) {
  const std::string legacy = roaming + "/" + std::string(utils::LEGACY_FOLDER_NAME);
  const std::string storage = roaming + "/" + std::string(utils::STORAGE_FOLDER_NAME);
  // One stat buffer serves both checks because only their return values are used: the rename
  // happens only when the legacy path exists and the storage path does not.
  struct stat st {};
  // Any failure to read the storage folder's metadata counts as absent.
  if (::lstat(legacy.c_str(), &st) != 0 || ::lstat(storage.c_str(), &st) == 0) return false;
  if (std::rename(legacy.c_str(), storage.c_str()) != 0) {
    // errno is saved before strerror and the string building can change it; ENOENT, for example,
    // gives "No such file or directory (os error 2)".
    int code = errno;
    return AppError::io(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
  }
  std::printf("%s\n", kRenamedLine);
  std::fflush(stdout);
  return true;
}

void apply_wayland_compat(bool on) {
  if (!on) return;
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
}

std::string debug_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += debug_quote(utils::utf8_lossy(args[i]));
  }
  return out + "]";
}

std::string initial_config_script(std::string_view config_json, std::string_view platform) {
  std::string quoted = "\"";
  // Only quotes and backslashes are escaped, so a platform of a"b becomes "a\"b"; config_json goes
  // in as given.
  for (char c : platform) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  const std::string indent(12, ' ');
  return "\n" + indent + "window.__PELLORY_INITIAL_CONFIG = " + std::string(config_json) + ";\n" + indent +
         "window.__PELLORY_PLATFORM = " + quoted + ";\n" + std::string(8, ' ');
}

std::string initial_queue_script(std::string_view queue_json) {
  return "\n" + std::string(12, ' ') + "window.__PELLORY_INITIAL_QUEUE = " + std::string(queue_json) + ";\n" +
         std::string(8, ' ');
}

std::string stream_url_script(std::string_view base_url) {
  return "window.__PELLORY_STREAM_SERVER_URL = \"" + std::string(base_url) + "\";";
}

namespace {
void* run_function(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(const std::function<void()>& fn, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // The && skips pthread_create when the stack size is rejected, for example one below
  // PTHREAD_STACK_MIN.
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
            pthread_create(&thread, &attr, run_function, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  // Joining before returning keeps `fn`, which is passed by address, alive for the thread's whole
  // run.
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace orvale::init
