// The one worker of the run that hears the controller's unprompted
// transmissions and follows those that fall inside the instructor's
// exchange. The sending side never waits: messages queue without bound and
// are handled one at a time, each under the radio lock, so one heard while a
// call holds the lock is followed after it.
//
// The worker is joined when its owner goes: a thread still ending as the
// process exits would leave what it keeps until its end (OpenSSL's error
// queue among it) to the leak check.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/platform/thread.hpp>

#include <condition_variable>
#include <deque>
#include <system_error>

namespace avrel::core::instructor {

struct ControllerListener::Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::condition_variable ended_signal;
  std::deque<ControllerMessage> messages;
  bool closed = false;
  bool ended = false;  // the worker has left its loop
};

namespace {

void listener_run(const std::weak_ptr<InstructorState>& weak, ControllerListener::Queue& queue) {
  platform::thread::set_thread_name("avrel-listener");
  for (;;) {
    ControllerMessage message;
    {
      std::unique_lock guard(queue.lock);
      queue.ready.wait(guard, [&] { return queue.closed || !queue.messages.empty(); });
      if (queue.closed) break;
      message = std::move(queue.messages.front());
      queue.messages.pop_front();
    }
    const auto state = weak.lock();
    if (!state) break;
    hear_controller_in_exchange(*state, message);
  }
  {
    std::lock_guard guard(queue.lock);
    queue.ended = true;
  }
  queue.ended_signal.notify_all();
}

}  // namespace

ControllerListener::ControllerListener(const std::shared_ptr<InstructorState>& state, std::chrono::milliseconds stop_wait)
    : state_(state), queue_(std::make_shared<Queue>()), stop_wait_(stop_wait) {
  try {
    thread_ = std::thread([weak = state_, queue = queue_] { listener_run(weak, *queue); });
  } catch (const std::system_error&) {
    // No thread to be had: the sending side hears on the caller's thread.
  }
}

ControllerListener::~ControllerListener() {
  {
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    queue_->messages.clear();
  }
  queue_->ready.notify_all();
  if (!thread_.joinable()) return;
  // The worker's own message may be what let the owner go.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  bool ended = false;
  {
    std::unique_lock guard(queue_->lock);
    ended = queue_->ended_signal.wait_for(guard, stop_wait_, [&] { return queue_->ended; });
  }
  if (ended) {
    thread_.join();  // out of its loop: only its exit is left
  } else {
    thread_.detach();  // still following a message: it ends with it
  }
}

std::function<void(const ControllerMessage&)> ControllerListener::sender() const {
  if (!thread_.joinable()) {
    return [weak = state_, queue = queue_](const ControllerMessage& message) {
      {
        std::lock_guard guard(queue->lock);
        if (queue->closed) return;
      }
      if (const auto held = weak.lock()) hear_controller_in_exchange(*held, message);
    };
  }
  return [queue = queue_](const ControllerMessage& message) {
    {
      std::lock_guard guard(queue->lock);
      if (queue->closed) return;
      queue->messages.push_back(message);
    }
    queue->ready.notify_one();
  };
}

}  // namespace avrel::core::instructor
