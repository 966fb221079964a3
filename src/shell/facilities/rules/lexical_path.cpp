/*
 * Works out path answers from the text alone. split cuts a path at every slash, and
 * normalize_components rebuilds it without ".", empty parts or resolvable "..". join_paths relies
 * on that normalisation, while dirname, basename and extname look at the end of the text. Failures
 * come back as host errors, not as empty strings.
 */
#include "shell/facilities/rules/lexical_path.h"

#include "libs/utils/extensions.h"

namespace orvale::shell::rules {

namespace {

// ".." pops the component before it. At the root of an absolute path it is dropped ("/../a" ->
// "/a"), while a relative path keeps it: "a/../../b" pushes a, pops it, then keeps "..", giving
// "../b".
std::string normalize_components(const std::vector<std::string>& parts, bool absolute) {
  std::vector<std::string> out;
  for (const auto& c : parts) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!out.empty() && out.back() != "..")
        out.pop_back();
      else if (!absolute)
        out.push_back("..");
      continue;
    }
    out.push_back(c);
  }
  // With no components left, an absolute path becomes "/" and a relative one becomes ".", so the
  // result is never empty.
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '/';
    text += out[i];
  }
  return text.empty() ? "." : text;
}

// The "<=" runs once more after the last slash, so separators at either end give empty parts:
// "/a/" splits into "", "a", "". An empty path gives one empty part.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The last component of a path written without trailing separators ("" for "/" and "").
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  return normalize_components(split(path), !path.empty() && path.front() == '/');
}

// An absolute part discards everything joined so far, and empty parts are skipped: {"a", "/b",
// "c"} -> "/b/c".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (part.front() == '/' || joined.empty())
      joined = part;
    else
      joined += "/" + part;
  }
  return normalize_path(joined);
}

Result<std::string> path_dirname(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // Trailing slashes are stripped first, so "a/b/" gives "a"; an empty path or the root alone has
  // no parent.
  if (p.empty() || p == "/") return AppError::host("Couldn't get the parent directory");
  auto slash = p.rfind('/');
  // A bare name's parent is ".", and "/a" gives "/" because its only slash is the root.
  if (slash == std::string_view::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return std::string(p.substr(0, slash));
}

Result<std::string> path_basename(std::string_view path, const std::optional<std::string>& ext) {
  std::string name(last_component(path));
  // The suffix may be given with or without its dot. It is removed only when something remains
  // before it: "a.txt" with "txt" gives "a", but ".txt" stays ".txt".
  if (name.empty() || name == "/" || name == "..") return AppError::host("Couldn't get the basename");
  if (ext && !ext->empty()) {
    std::string suffix = ext->front() == '.' ? *ext : "." + *ext;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.resize(name.size() - suffix.size());
  }
  return name;
}

Result<std::string> path_extname(std::string_view path) {
  // A name ending in a dot has the empty extension, which the page is told as none.
  const std::string_view extension = utils::path_extension(path);
  if (extension.empty()) return AppError::host("Couldn't get the extension of the file");
  return std::string(extension);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace orvale::shell::rules
