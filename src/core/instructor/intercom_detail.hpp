#pragma once
// What the intercom's handlers share: waiting on the runtime from their
// worker, the model's answer, and the record and activity line of a reply.

#include <expected>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <avrel/core/instructor/intercom.hpp>

namespace avrel::core::instructor::detail {

// Runs the task on the instructor's runtime and blocks this worker until it
// ends; none when the runtime stopped first (the core shutting down) or the
// task threw. Never called on the runtime's own threads.
template <class T>
std::optional<T> wait_on(InstructorState& state, asio::awaitable<T> task) {
  try {
    auto done = asio::co_spawn(state.executor, std::move(task), asio::use_future);
    return done.get();
  } catch (...) {
    return std::nullopt;
  }
}

using CompletionOr = std::expected<llm::Completion, llm::LanguageModelError>;
// The model's answer to the request; an error when there is no model.
CompletionOr complete(InstructorState& state, const std::shared_ptr<llm::LanguageModel>& model,
                      const llm::CompletionRequest& request);

// The session record of kind `instructor`.
void record_reply(InstructorState& state, std::string_view what, const std::string& heard, const std::string& said);

// The instructor's line on the intercom, with the key release it answers.
void say_reply(InstructorState& state, std::string text, common::Instant t0, std::chrono::seconds lifetime);

// White space at both ends removed.
std::string trimmed(std::string_view text);

}  // namespace avrel::core::instructor::detail
