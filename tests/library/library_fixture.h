// A library database in a temporary folder and a host that records events, for scan and export tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "libs/database/db.h"
#include "libs/ipc/host.h"
#include "tags/audio_fixtures.h"

namespace orvale::testing {

// Stands in for the IPC host. It records every emitted event with its payload under a mutex, since
// commands may emit from worker threads.
class FakeHost : public ipc::Host {
 public:
  bool main_window = true;
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  // The target window is ignored, so targeted events are recorded like broadcasts.
  void emit_to(std::string_view, std::string_view event, const Json& payload) override { emit(event, payload); }
  // Only a window labelled "main" exists, and only while `main_window` is true.
  bool has_window(std::string_view label) override { return main_window && label == "main"; }
  ipc::StateRegistry& state() override { return state_; }

  // Returns a copy taken under the lock, so the caller can read it while emits continue.
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  ipc::StateRegistry state_;
};

class LibraryTest : public ::testing::Test {
 protected:
  // A failed open ends `SetUp` with a fatal assertion, and gtest then skips the test body. The
  // music folder is created empty for each test.
  void SetUp() override {
    auto opened = database::DB::open(tmp.path() / "orvale.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db = std::move(*opened);
    std::filesystem::create_directories(music());
  }
  std::filesystem::path music() const { return tmp.path() / "music"; }
  std::string music_text() const { return music().string(); }

  TempDir tmp;
  std::unique_ptr<database::DB> db;
  FakeHost host;
};

}  // namespace orvale::testing
