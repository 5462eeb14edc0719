// The ATIS's speech and EFB lists over the running core's services.

#include <avrel/core/app/atis_wiring.hpp>

#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/core/voice/understand.hpp>

namespace avrel::core {

namespace {

// Adapts the turn pipeline and the EFB link to the interface the ATIS asks for. Either pointer may
// be null, and the pipeline may lack its catalog or voice, so each method checks just the parts it
// uses and answers with an error, an empty value or nothing. That keeps one missing service from
// disabling the others.
class PipelineAtisServices final : public atis::AtisServices {
 public:
  PipelineAtisServices(std::shared_ptr<TurnPipeline> turn, std::shared_ptr<efb::EfbLink> link)
      : turn_(std::move(turn)), link_(std::move(link)) {}

  std::expected<std::string, std::string> render(const atc::ControllerResponse& response) override {
    // Only the catalog matters here: text can still be rendered when no voice is loaded.
    if (!turn_ || !turn_->catalog) return std::unexpected(std::string("the phrase catalog is not loaded."));
    return pipeline::render_response(pipeline::render_services(*turn_), response);
  }
  atis::RecordingVoice voice_for(std::string_view station) override {
    if (!turn_ || !turn_->voice) return {};
    // The settings are read once, so the voice, rate and radio effect returned together belong to
    // the same reading.
    const VoiceSettings settings = pipeline::voice_settings(*turn_->voice);
    return {pipeline::voice_for_station(*turn_->voice, settings.voice, station), settings.speech_rate,
            settings.radio_effect};
  }
  std::optional<std::vector<float>> cached_phrase(std::string_view key) override {
    if (!turn_ || !turn_->voice) return std::nullopt;
    return pipeline::cached_phrase_audio(*turn_->voice, key);
  }
  void cache_phrase(std::string key, std::span<const float> samples) override {
    // Without a phrase cache the samples are dropped silently; the caller is not told.
    if (turn_ && turn_->voice && turn_->voice->phrase_cache) {
      pipeline::cache_phrase_audio(*turn_->voice->phrase_cache, std::move(key), samples);
    }
  }
  // The arguments are taken by value because they must live in the coroutine's frame. The body
  // starts only when awaited and then reads turn_, so this object must still be alive at that
  // point.
  asio::awaitable<std::expected<atis::SentenceResult, std::string>> sentence(std::string text,
                                                                             atis::RecordingVoice voice,
                                                                             std::string instructions) override {
    if (!turn_ || !turn_->voice) co_return std::unexpected(std::string("no voice is available."));
    // The ATIS holds the permits itself, so that a sentence of a recording
    // given up is never started.
    auto said = pipeline::synthesize_sentence(std::move(text), std::move(voice.voice), "ATIS",
                                              std::move(instructions), nullptr, turn_->voice, voice.speech_rate);
    auto audio = co_await std::move(said);
    if (!audio) co_return std::unexpected(std::move(audio.error()));
    // The two flags travel with the samples, so the caller can tell where the audio came from. The
    // voice's radio effect is not used in this method.
    co_return atis::SentenceResult{std::move(audio->samples), audio->from_disk, audio->system_voice};
  }
  bool has_efb() const override { return link_ != nullptr; }
  atis::EfbAtisLists efb_frequencies(std::string_view ident) override {
    if (!link_) return {};
    // The card and reference lists stay apart, so the caller can still weigh one source against
    // the other.
    auto lists = efb_knowledge::atis_frequencies(link_->knowledge, ident);
    return {std::move(lists.from_cards), std::move(lists.from_reference)};
  }

 private:
  std::shared_ptr<TurnPipeline> turn_;
  std::shared_ptr<efb::EfbLink> link_;
};

}  // namespace

std::shared_ptr<atis::AtisServices> atis_services(std::shared_ptr<TurnPipeline> turn,
                                                  std::shared_ptr<efb::EfbLink> link) {
  return std::make_shared<PipelineAtisServices>(std::move(turn), std::move(link));
}

}  // namespace avrel::core
