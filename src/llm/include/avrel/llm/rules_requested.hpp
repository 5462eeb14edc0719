#pragma once
// Which of eight common requests one transmission contains.

#include <avrel/llm/intent.hpp>
#include <avrel/llm/tokens_transmission.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace avrel::llm::rules {

// The kinds found, each at most once, always in the fixed order say_again,
// request_taxi, request_startup, request_takeoff, request_join,
// request_landing, request_clearance, request_atis.
class RequestedKinds {
 public:
  void add(IntentKind kind) noexcept {
    if (!contains(kind) && count_ < kinds_.size()) {
      kinds_[count_++] = kind;
    }
  }
  bool contains(IntentKind kind) const noexcept {
    return std::find(kinds_.begin(), kinds_.begin() + static_cast<std::ptrdiff_t>(count_), kind) !=
           kinds_.begin() + static_cast<std::ptrdiff_t>(count_);
  }
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const IntentKind* begin() const noexcept { return kinds_.data(); }
  const IntentKind* end() const noexcept { return kinds_.data() + count_; }
  IntentKind operator[](std::size_t i) const noexcept { return kinds_[i]; }

 private:
  std::array<IntentKind, 8> kinds_{};
  std::size_t count_ = 0;
};

// `asks`: the caller's judgement that the transmission asks for something.
RequestedKinds requested_kinds(const TokenList& tokens, bool asks) noexcept;

}  // namespace avrel::llm::rules
