#pragma once
// Saying the controller's answer: whole through the synthesis chain, or
// streamed when the answer is a radio line in neither cache and the network
// voice is the one to speak.

#include <expected>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>

namespace avrel::core::pipeline {

struct AnswerAudio {
  SpokenLine line;                             // the whole answer, or its first piece
  std::shared_ptr<audio::PieceQueue> pieces;   // the later pieces of a streamed answer
};

asio::awaitable<std::expected<AnswerAudio, std::string>> speak_answer(Pipeline& p, std::string said,
                                                                      std::string speaker, bool streaming);

}  // namespace avrel::core::pipeline
