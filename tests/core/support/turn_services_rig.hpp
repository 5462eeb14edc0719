#pragma once
// Test support: the services of one radio turn at San Fernando as the default
// factory assembles them (the controller over an X-Plane folder, the phrase
// catalog, the voice pipeline, the session's radio), on a recogniser and a
// voice of the caller's choosing, with a language model that refuses if it is
// ever asked; and the aeroplane parked at stand P1 for the controller to follow.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/core/link/config.hpp>
#include <avrel/core/app/main_run.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/app/services_start.hpp>
#include <avrel/llm/llm_model.hpp>

namespace avrel::core::testing {

// A radio check is classified by the rules; this model refuses if asked.
class TurnRefusingModel final : public llm::LanguageModel {
 public:
  std::string_view name() const override { return "openai"; }
  bool is_local() const override { return false; }
  std::string model() const override { return "gpt-test"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }
};

struct TurnServiceInputs {
  std::shared_ptr<settings::SettingsStore> store;
  std::shared_ptr<RadioShared> shared;
  asio::any_io_executor executor;
  std::filesystem::path xplane_root;
  std::filesystem::path phrases;
  std::shared_ptr<stt::Recogniser> recogniser;
  std::shared_ptr<tts::Voice> voice;
  std::shared_ptr<ServicesSlot> slot;  // filled with the services once they stand
};

// The services, or the text that stopped their assembly.
inline std::expected<std::shared_ptr<CoreServices>, std::string> assemble_turn_services(const TurnServiceInputs& t) {
  main::ServiceFactory& factory = main::default_service_factory();
  main::StartInputs in;
  in.settings = t.store;
  in.radio = main_run::default_startup_hooks().start_radio(t.shared, false);
  in.executor = t.executor;
  auto controller =
      factory.controller(in, t.xplane_root, main::SessionIdentity{}, std::make_shared<main::GazetteerSlot>());
  if (!controller) return std::unexpected(controller.error());
  auto catalog = factory.catalog(t.phrases);
  if (!catalog) return std::unexpected(catalog.error());
  main::PipelineParts parts{t.recogniser, std::make_shared<TurnRefusingModel>(), t.voice, *controller, *catalog,
                            nullptr};
  main::PipelineConfig config;
  config.voice = "marin";
  config.seed = 42;
  auto assembled = std::make_shared<main::AssembledServices>();
  assembled->pipeline = factory.pipeline(in, std::move(parts), config);
  assembled->controller = *controller;
  assembled->radio = in.radio;
  assembled->settings = t.store;
  std::shared_ptr<CoreServices> services = main::core_services(assembled);
  t.slot->set(services);
  return services;
}

// Parked at stand P1 at San Fernando, wind 230 at 8, COM1 on `com1_khz`.
inline samples::FlightPicture turn_parked_at_p1(std::uint32_t com1_khz) {
  samples::FlightPicture p;
  p.position_valid = true;
  p.latitude_deg = -34.45148;
  p.longitude_deg = -58.59135;
  p.wind_direction_deg = 230.0;
  p.wind_speed_kt = 8.0;
  p.phase_word = "parked";
  p.tail_number = "LV-ABC";
  p.icao_type = "C172";
  p.icao_type_upper = "C172";
  p.qnh_hpa = 1013;
  p.qnh_inhg_hundredths = 2992;
  p.temperature_c = 20;
  p.dew_point_c = 10;
  p.visibility_m = 10'000;
  p.zulu_time_sec = 50'400.0;
  p.heading_true_deg = 230.0;
  p.com1_khz = com1_khz;
  p.on_ground = true;
  return p;
}

}  // namespace avrel::core::testing
