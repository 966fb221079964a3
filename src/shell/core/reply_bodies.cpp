#include "shell/core/reply_bodies.h"

#include <random>

#include "shell/core/dispatcher.h"

namespace orvale::shell {
namespace {

// 128 random bits: the path cannot be guessed by anything that did not make the call.
std::string random_token() {
  static thread_local std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    auto word = static_cast<std::uint32_t>(device());
    for (int j = 0; j < 8; ++j, word >>= 4) token += kHex[word & 15];
  }
  return token;
}

}  // namespace

std::string ReplyBodies::answer(std::string_view label, ipc::Reply reply, Clock::time_point now) {
  if (!reply.ok) return error_envelope(reply.body);
  if (reply.text().size() < kThreshold) return ok_envelope(reply.text());
  expire(now);
  std::string path = std::string(kPathPrefix) + random_token();
  kept_[path] = Kept{std::string(label), reply.take_shared(), now + kKeepFor};
  return "{\"ok\":true,\"body\":\"" + path + "\"}";
}

std::shared_ptr<const std::string> ReplyBodies::take(std::string_view label, std::string_view path,
                                                     Clock::time_point now) {
  expire(now);
  auto it = kept_.find(path);
  if (it == kept_.end() || it->second.label != label) return nullptr;
  auto value = std::move(it->second.value);
  kept_.erase(it);
  return value;
}

void ReplyBodies::forget(std::string_view label) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.label == label; });
}

void ReplyBodies::expire(Clock::time_point now) {
  std::erase_if(kept_, [&](const auto& entry) { return entry.second.until <= now; });
}

}  // namespace orvale::shell
