#pragma once
// The network voice: OpenAI's speech synthesis, asked for headerless 16-bit
// PCM at 24,000 Hz and decoded while it arrives, so the first words reach the
// radio before the service has finished.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/common/http/client.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/tts/voice.hpp>

namespace avrel::tts {

// Where the speech services are reached. The demo and the tests point it at a
// local stand-in; everything else uses the public service.
struct OpenAiEndpoints {
  std::string base = "https://api.openai.com";
};

inline constexpr std::array<std::string_view, 13> kOpenAiVoices{
    "ash", "onyx", "nova", "shimmer", "alloy", "echo", "fable", "sage", "coral", "ballad", "verse", "marin", "cedar"};

// The HTTP client the OpenAI speech services share (recognition and synthesis):
// no redirects, https only, 10 s connect and read limits, idle connections kept
// 300 s. The settings overload lets tests and the demo allow loopback http.
std::expected<std::shared_ptr<common::http::Client>, SynthesisError> build_http_client();
std::expected<std::shared_ptr<common::http::Client>, SynthesisError> build_http_client(
    common::http::Settings settings);
// The settings build_http_client uses.
common::http::Settings speech_http_settings();

class OpenAiVoice final : public Voice {
 public:
  OpenAiVoice(common::secret::SecretString key, std::string model, std::shared_ptr<common::http::Client> client,
              OpenAiEndpoints endpoints);

  std::string name() const override { return "openai"; }
  std::string model() const override { return model_; }
  asio::awaitable<void> warm_up() override;
  asio::awaitable<bool> check() override;
  asio::awaitable<std::expected<SynthesisStats, SynthesisError>> synthesize_streamed(SpeechRequest request,
                                                                                     Sink sink) override;
  bool is_local() const override { return false; }
  std::vector<VoiceEntry> voices() const override;
  asio::awaitable<std::expected<Synthesis, SynthesisError>> synthesize(SpeechRequest request) override;

  // The JSON body sent for a request (member names in byte order).
  std::string request_body(const SpeechRequest& request) const;

 private:
  common::http::Request models_request() const;

  std::string model_;
  common::secret::SecretString key_;
  std::shared_ptr<common::http::Client> client_;
  OpenAiEndpoints endpoints_;
};

// Refuses a key that is empty after trimming or holds control characters
// (NoCredential; its bytes are wiped). The model defaults to "gpt-4o-mini-tts".
std::expected<std::shared_ptr<OpenAiVoice>, SynthesisError> openai_new(std::string key,
                                                                       std::optional<std::string> model,
                                                                       std::shared_ptr<common::http::Client> client,
                                                                       OpenAiEndpoints endpoints = {});

}  // namespace avrel::tts
