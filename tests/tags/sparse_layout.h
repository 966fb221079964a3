// A file's bytes laid out with runs of zeros left as holes, written as a sparse file: the readers'
// tests and benches make files of gigabytes that take a few kilobytes on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvale::testing {

class SparseLayout {
 public:
  SparseLayout& add(const std::string& bytes) {
    parts_.push_back({size_, bytes});
    size_ += bytes.size();
    return *this;
  }
  SparseLayout& zeros(std::uint64_t count) {
    size_ += count;
    return *this;
  }
  SparseLayout& add(const SparseLayout& other) {
    for (const auto& [at, bytes] : other.parts_) parts_.push_back({size_ + at, bytes});
    size_ += other.size_;
    return *this;
  }
  std::uint64_t size() const { return size_; }
  void write(const std::filesystem::path& file) const;

 private:
  std::vector<std::pair<std::uint64_t, std::string>> parts_;
  std::uint64_t size_ = 0;
};

}  // namespace orvale::testing
