// The real voice pipeline behind VoicePipeline.

#include <avrel/core/voice/voice_pipeline.hpp>

#include <atomic>
#include <mutex>
#include <utility>

#include <asio/thread_pool.hpp>

#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/core/voice/understand.hpp>

namespace avrel::core::main {

namespace {

constexpr std::string_view kVoicePipelineTarget = "AvrelCore::pipeline";

// Speech-cache writes go to disk off the runtime's threads. The pool lives as
// long as the process, since every holder of the pipeline may post to it.
asio::any_io_executor voice_disk_executor() {
  static auto* pool = new asio::thread_pool(1);
  return pool->get_executor();
}

// Ties one process's voice parts together: the constructor builds the shared TurnPipeline, starts
// the radio player and fills a TurnContext, and start_turn hands each transmission to a coroutine
// with that context. The callbacks in the context capture shared pointers and not this object, so
// they do not depend on its lifetime.
class TurnVoicePipeline final : public VoicePipeline {
 public:
  TurnVoicePipeline(const VoiceInputs& in, PipelineParts parts, PipelineConfig config)
      : executor_(in.executor), settings_(in.settings) {
    // A null clock falls back to the system clock.
    common::Clock& clock = in.clock != nullptr ? *in.clock : common::system_clock();
    VoiceSettings voice_settings;
    if (!config.voice.empty()) voice_settings.voice = config.voice;
    voice_settings.speech_rate = static_cast<float>(config.speech_rate);
    if (in.settings) voice_settings.radio_effect = settings::get_value(*in.settings, SettingKey::radio_effect) != "off";
    auto voice = std::make_shared<Pipeline>(std::move(parts.voice), clock, voice_disk_executor(),
                                            std::move(voice_settings), config.spanish, std::move(config.delivery));
    pipeline::set_model(*voice, std::move(parts.controller_model));
    // Every synthesis counts in the process's usage table (the AI-usage summary).
    pipeline::set_usage_sink(*voice, core::process_usage_sink());

    // The responder stays null without a controller. Then the turn pipeline gets no responder, and
    // the context gets neither its calls nor its waiting instructions.
    auto responder = parts.controller ? parts.controller->responder() : nullptr;
    turn_ = std::make_shared<TurnPipeline>(config.seed);
    turn_->voice = std::move(voice);
    turn_->recogniser = std::move(parts.recogniser);
    if (responder) turn_->responder = responder::make_responder_interface(responder);
    turn_->catalog = std::move(parts.catalog);
    turn_->recorder = std::move(parts.recorder);
    // An empty region leaves TurnPipeline's own default in force, while region() still returns the
    // empty text.
    if (!config.region.empty()) turn_->default_region = config.region;
    region_ = config.region;

    // The radio the turns queue on: the start-up's player, started here on
    // the runtime when it is not running yet.
    player_ = in.radio.player;
    if (!player_) {
      auto shared = in.radio.shared ? in.radio.shared : std::make_shared<RadioShared>(clock);
      player_ = std::make_shared<RadioPlayer>(std::move(shared), in.radio.wait_tone && in.radio.wait_tone->load());
    }
    // A wait-tone change made before the services existed is in the settings.
    if (in.settings) player_->set_wait_tone(settings::get_value(*in.settings, SettingKey::wait_tone) == "on");
    const audio::RadioHandle* radio = player_->start(in.executor);

    context_ = std::make_shared<TurnContext>();
    context_->pipeline = turn_;
    // The handle is copied into the context. Without a radio the context keeps its default one,
    // and playable_ below stays false.
    if (radio != nullptr) context_->radio = *radio;
    if (responder) context_->calls = core::responder_calls(responder);
    if (responder) context_->waiting = core::wait_instructions(responder);
    context_->executor = in.executor;
    context_->blocking = in.blocking;
    // Captures the turn pipeline and not the context: the context owns this function, so a shared
    // pointer back to it would form a cycle that is never freed.
    context_->work = [turn = turn_](std::vector<float> samples, audio::Instant start) {
      return pipeline::recognise_and_answer(*turn, std::move(samples), start);
    };
    context_->publish_status = [this_settings = settings_, target = status_target_](std::uint32_t perceived_ms) {
      process().counters.last_perceived_ms.store(perceived_ms);
      std::shared_ptr<ServicesSlot> slot;
      {
        // The lock covers only the copy of the slot. Publishing happens after it is released, so a
        // start_turn on another thread is not held up by it.
        std::lock_guard lock(target->mutex);
        slot = target->slot.lock();
      }
      if (this_settings && slot) status::publish_core_status(*this_settings, *slot);
    };
    // Both are needed: an executor to run the turn on and a started radio to answer over.
    playable_ = radio != nullptr && static_cast<bool>(in.executor);
  }

  void set_standby_model(std::shared_ptr<llm::LanguageModel> model) override {
    // Like the other setters, this reaches into the Pipeline that every holder of turn_ shares, so
    // nothing has to be rebuilt.
    pipeline::set_standby_model(*turn_->voice, std::move(model));
  }
  void set_instructor_model(std::shared_ptr<llm::LanguageModel> model) override {
    pipeline::set_instructor_model(*turn_->voice, std::move(model));
  }
  void set_speech_cache(std::filesystem::path folder, std::uint64_t budget) override {
    pipeline::set_speech_cache(*turn_->voice, tts::SpeechCache{std::move(folder), budget});
  }
  void start_warm_up() override {
    // Without an executor there is nowhere to run the warm-up, and the call does nothing.
    if (!executor_) return;
    runtime::spawn(executor_, warm_up_task(turn_));
  }
  void start_turn(TurnRequest request) override {
    // Counted before the radio check, so turn_count() includes transmissions that get no answer.
    turns_.fetch_add(1);
    if (!playable_) {
      common::logging::warn(kVoicePipelineTarget, "the radio is not running — the transmission is not answered",
                    {{"channel", "audio"}});
      return;
    }
    // A request without services leaves the slot of an earlier request in place, and status goes
    // on being published there.
    if (request.services) {
      std::lock_guard lock(status_target_->mutex);
      status_target_->slot = request.services;
    }
    // The samples are moved out, so the request must not be read for them afterwards.
    runtime::spawn(executor_, standby::run_turn(std::move(request.samples), request.channel, context_));
  }
  void set_model(std::shared_ptr<llm::LanguageModel> model) override {
    pipeline::set_model(*turn_->voice, std::move(model));
  }
  void set_system_voice(std::shared_ptr<tts::Voice> voice) override {
    pipeline::set_system_voice(*turn_->voice, std::move(voice));
  }
  std::string region() const override { return region_; }
  void count_press(ipc::PttChannel channel) override { context_->press_counter(channel).fetch_add(1); }
  std::shared_ptr<TurnPipeline> turn_pipeline() const override { return turn_; }
  std::shared_ptr<TurnContext> turn_context() const override { return context_; }
  std::uint64_t turn_count() const override { return turns_.load(); }
  bool apply_voice_setting(SettingKey key, std::string_view value) override {
    return pipeline::apply_voice_setting(*turn_->voice, ipc::settings::key_name(key), value);
  }

 private:
  // The services slot whose status a finished turn publishes; the turn
  // requests bring it.
  struct StatusTarget {
    // Guards slot, which start_turn writes and the publish_status callback reads.
    std::mutex mutex;
    // Weak, so a pending turn does not keep the services alive. Once they are gone, lock() gives
    // null and the callback records the latency but publishes no status.
    std::weak_ptr<ServicesSlot> slot;
  };

  // Static, with the pointer taken by value: the coroutine frame then holds its own share of the
  // pipeline until the warm-up ends, even if this object is destroyed first.
  static asio::awaitable<void> warm_up_task(std::shared_ptr<TurnPipeline> turn) {
    auto warm = pipeline::warm_up(*turn->voice);
    co_await std::move(warm);
  }

  asio::any_io_executor executor_;
  std::shared_ptr<settings::SettingsStore> settings_;
  std::shared_ptr<TurnPipeline> turn_;
  std::shared_ptr<RadioPlayer> player_;
  std::shared_ptr<StatusTarget> status_target_ = std::make_shared<StatusTarget>();
  std::shared_ptr<TurnContext> context_;
  std::atomic<std::uint64_t> turns_{0};
  // Set once at the end of the constructor. A radio that becomes available later does not change
  // it.
  bool playable_ = false;
  std::string region_;
};

}  // namespace

std::shared_ptr<VoicePipeline> make_voice_pipeline(const VoiceInputs& in, PipelineParts parts, PipelineConfig config) {
  return std::make_shared<TurnVoicePipeline>(in, std::move(parts), std::move(config));
}

}  // namespace avrel::core::main
