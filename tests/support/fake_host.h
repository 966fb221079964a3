// A host for plugin tests and benchmarks that need no page: every window exists, events go nowhere,
// and the managed state lives in `registry`. Header-only and free of GoogleTest so benchmarks can use it.
#pragma once

#include <string_view>

#include "libs/ipc/host.h"

namespace orvale::testing {

class FakeHost : public ipc::Host {
 public:
  void emit(std::string_view, const Json&) override {}
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  bool has_window(std::string_view) override { return true; }
  ipc::StateRegistry& state() override { return registry; }
  ipc::StateRegistry registry;
};

}  // namespace orvale::testing
