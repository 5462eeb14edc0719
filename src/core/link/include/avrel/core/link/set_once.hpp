#pragma once
// One cell shared by the core's start-up and the tasks that wait on it.

#include <memory>
#include <mutex>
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

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace avrel::core
