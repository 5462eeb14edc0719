#pragma once
// One cell shared by the core's start-up and the tasks that wait on it.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace avrel::core {

// A set-once cell: the first value stays; empty means "not ready yet".
template <class T>
class SetOnce {
 public:
  // False when a value was already there; the new one is dropped.
  bool set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The cell will never be set: why, in a sentence (the first reason stays).
  void give_up(std::string why) {
    std::lock_guard lock(mutex_);
    if (!value_ && !failure_) failure_ = std::move(why);
  }
  // Why the cell will never be set; none while it still may be.
  std::optional<std::string> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
  std::optional<std::string> failure_;
};

}  // namespace avrel::core
