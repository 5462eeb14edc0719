#include "platform/thread.hpp"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <vector>

namespace avrel::plugin::platform {
namespace {

// Threads started and not yet joined. Made before the opener's unload guard
// (which touches it when it is made), so it outlives it. Not on the heap: X-Plane
// may load and unload the plug-in many times.
struct Started {
  std::mutex mu;
  std::vector<pthread_t> threads;
};
Started& started() {
  static Started state;
  return state;
}

void* run(void* param) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(param));
  (*work)();
  return nullptr;
}

}  // namespace

bool start_thread(std::function<void()> work) {
  Started& s = started();
  std::lock_guard lock(s.mu);
  // Those that have ended are joined without waiting, so the list stays short.
  std::erase_if(s.threads, [](pthread_t thread) { return ::pthread_tryjoin_np(thread, nullptr) == 0; });
  s.threads.reserve(s.threads.size() + 1);
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t thread{};
  if (::pthread_create(&thread, nullptr, &run, owned.get()) != 0) return false;
  static_cast<void>(owned.release());  // the thread's now
  s.threads.push_back(thread);
  return true;
}

void end_threads() {
  Started& s = started();
  std::vector<pthread_t> threads;
  {
    std::lock_guard lock(s.mu);
    threads.swap(s.threads);
  }
  for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
}

}  // namespace avrel::plugin::platform
