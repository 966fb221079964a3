// A private folder under the system's temporary folder, removed with everything in it when it goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace orvale::testing {

struct TempFolder {
  explicit TempFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

}  // namespace orvale::testing
