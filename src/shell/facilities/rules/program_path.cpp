/*
 * Finds the path by which the running program was started. Each candidate is checked against the
 * running file's identity, so a different file of the same name on PATH is not taken.
 * this_program_path gathers that identity from /proc/self/exe along with the working folder and
 * search path. program_path_from_argv0 does the matching, and when it finds nothing the
 * /proc/self/exe link target is used instead.
 */
#include "shell/facilities/rules/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace orvale::shell::rules {
namespace {

// stat follows links, so a link on PATH counts as the file it points to.
std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return utils::identity_of(st);
}

// The candidate must be executable by this process and be the same file as the one running.
bool starts_running(const std::string& path, FileIdentity running) {
  return ::access(path.c_str(), X_OK) == 0 && identity_of(path) == running;
}

// A separator is added only when the folder lacks one, so "/usr/bin" and "/usr/bin/" both give
// "/usr/bin/x".
std::string in_folder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  return path += name;
}

// PATH as execvp reads it: the system's default search path when it is not set.
std::string search_path_of_this_process() {
  if (const char* path = std::getenv("PATH")) return path;
  // confstr without a buffer returns the size needed including the NUL, or 0 when there is no
  // value. The string is sized to fit, filled, and the NUL trimmed.
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (fallback.empty()) return {};
  ::confstr(_CS_PATH, fallback.data(), fallback.size());
  fallback.pop_back();  // the terminating NUL
  return fallback;
}

}  // namespace

std::string program_path_from_argv0(std::string_view argv0, std::string_view cwd, std::string_view search_path,
                                    FileIdentity running) {
  if (argv0.empty()) return {};
  // A relative path means nothing without the working folder it was relative to.
  auto absolute = [cwd](std::string_view path) -> std::optional<std::string> {
    if (!path.empty() && path.front() == '/') return std::string(path);
    // A relative entry resolves only against an absolute cwd; otherwise it is skipped.
    if (cwd.empty() || cwd.front() != '/') return std::nullopt;
    // An empty entry stands for the working folder itself.
    return path.empty() ? std::string(cwd) : in_folder(cwd, path);
  };
  if (argv0.find('/') != std::string_view::npos) {
    auto path = absolute(argv0);
    return path && starts_running(*path, running) ? *path : std::string();
  }
  std::size_t start = 0;
  // The "<=" lets a trailing colon or an empty search path yield a final empty entry, which is the
  // working folder: "/bin:" tries /bin and then cwd.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    if (auto folder = absolute(search_path.substr(start, end - start))) {
      std::string path = in_folder(*folder, argv0);
      if (starts_running(path, running)) return path;
    }
    start = end + 1;
  }
  return {};
}

std::string this_program_path(std::string_view argv0) {
  std::error_code ec;
  const auto own = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto running = identity_of("/proc/self/exe");
  // Without the running file's identity nothing can be matched, so the link target is returned as
  // is, or empty when it could not be read.
  if (!running) return ec ? std::string() : own.string();
  std::error_code no_cwd;
  const auto cwd = std::filesystem::current_path(no_cwd);
  // An unknown working folder is passed as empty, which leaves relative candidates unusable.
  std::string path =
      program_path_from_argv0(argv0, no_cwd ? std::string() : cwd.string(), search_path_of_this_process(), *running);
  return path.empty() ? own.string() : path;
}

}  // namespace orvale::shell::rules
