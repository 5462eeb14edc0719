// The one worker of the run that hears the controller's unprompted
// transmissions and follows those that fall inside the instructor's
// exchange. The sending side never waits: messages queue without bound and
// are handled one at a time, each under the radio lock, so one heard while a
// call holds the lock is followed after it.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/platform/thread.hpp>

#include <condition_variable>
#include <deque>

namespace avrel::core::instructor {

namespace {

struct ListenerQueue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ControllerMessage> messages;
  bool closed = false;
};

// Closes the queue when the last copy of the sending side goes.
struct ListenerSender {
  std::shared_ptr<ListenerQueue> queue;
  ListenerSender(const ListenerSender&) = delete;
  ListenerSender& operator=(const ListenerSender&) = delete;
  explicit ListenerSender(std::shared_ptr<ListenerQueue> q) : queue(std::move(q)) {}
  ~ListenerSender() {
    {
      std::lock_guard guard(queue->lock);
      queue->closed = true;
    }
    queue->ready.notify_all();
  }
  void send(ControllerMessage message) const {
    {
      std::lock_guard guard(queue->lock);
      queue->messages.push_back(std::move(message));
    }
    queue->ready.notify_one();
  }
};

void listener_run(std::weak_ptr<InstructorState> weak, std::shared_ptr<ListenerQueue> queue) {
  for (;;) {
    ControllerMessage message;
    {
      std::unique_lock guard(queue->lock);
      queue->ready.wait(guard, [&] { return queue->closed || !queue->messages.empty(); });
      if (queue->messages.empty()) return;  // closed and drained
      message = std::move(queue->messages.front());
      queue->messages.pop_front();
    }
    const auto state = weak.lock();
    if (!state) return;
    hear_controller_in_exchange(*state, message);
  }
}

}  // namespace

std::function<void(const ControllerMessage&)> start_controller_listener(const std::shared_ptr<InstructorState>& state) {
  auto queue = std::make_shared<ListenerQueue>();
  const std::weak_ptr<InstructorState> weak(state);
  if (!platform::thread::start_detached([weak, queue] { listener_run(weak, queue); })) {
    // No thread to be had: the controller's words are heard on the caller's.
    return [weak](const ControllerMessage& message) {
      if (const auto held = weak.lock()) hear_controller_in_exchange(*held, message);
    };
  }
  auto sender = std::make_shared<ListenerSender>(std::move(queue));
  return [sender](const ControllerMessage& message) { sender->send(message); };
}

}  // namespace avrel::core::instructor
