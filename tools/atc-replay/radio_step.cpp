#include "radio_step.hpp"

#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/stt/normalise.hpp>

#include <fmt/format.h>

#include <mutex>

#include "say.hpp"
#include "script.hpp"

namespace avrel::tools::replay {
namespace {

namespace responder = core::responder;
namespace instructor = core::instructor;

bool intercom_readback_expected(responder::AtcResponder& r) {
  auto guard = r.state.lock();
  return guard && (*guard)->aerodrome && !(*guard)->aerodrome->controller.expected_readback.empty();
}

copilot::coach::CoachState intercom_coach(const std::filesystem::path& knowledge, bool spanish, std::string_view mode) {
  namespace coach = copilot::coach;
  auto loaded = coach::load_instructor_knowledge(knowledge, spanish ? coach::Language::Spanish : coach::Language::English);
  if (!loaded) return coach::CoachState{};
  return coach::CoachState(loaded->callouts, coach::instructor_mode(mode));
}

}  // namespace

// The language model's stand-in for a relayed request: the line's scripted
// answer read as the model's would be; none scripted, the model is down.
class RadioStep::ScriptedReading final : public llm::LanguageModel {
 public:
  void script(std::optional<std::string> answer) {
    std::lock_guard lock(m_);
    answer_ = std::move(answer);
  }
  std::string_view name() const override { return "replay"; }
  bool is_local() const override { return true; }
  std::string model() const override { return "scripted"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest& request) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(m_);
      answer = answer_;
    }
    if (!answer) co_return std::unexpected(llm::LanguageModelError::unreachable("no model answer was scripted"));
    auto intent = llm::intent::parse_model_answer(*answer, request.heard);
    if (!intent) co_return std::unexpected(llm::LanguageModelError::rejected());
    co_return std::move(*intent);
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError::rejected());
  }

 private:
  std::mutex m_;
  std::optional<std::string> answer_;
};

RadioStep::RadioStep(const std::filesystem::path& knowledge, bool spanish,
                           std::shared_ptr<responder::AtcResponder> r, const phraseology::Catalog& catalog,
                           common::Clock& clock, const RadioSettings& settings,
                           std::function<void(const std::string&)> print)
    : work_(asio::make_work_guard(io_)),
      model_(std::make_shared<ScriptedReading>()),
      r_(std::move(r)),
      catalog_(catalog),
      spanish_(spanish),
      print_(std::move(print)) {
  runner_ = std::thread([this] { io_.run(); });
  instructor::InstructorDeps deps;
  deps.executor = io_.get_executor();
  deps.model = model_;
  deps.coach = intercom_coach(knowledge, spanish, settings.instructor);
  deps.responder = r_;
  deps.settings = std::make_shared<core::settings::SettingsStore>(
      std::filesystem::path(), std::map<core::SettingKey, std::string>{
                                   {core::SettingKey::instructor, settings.instructor},
                                   {core::SettingKey::instructor_radio, settings.instructor_radio}});
  deps.spanish = spanish;
  deps.clock = &clock;
  deps.memory_file = "/nonexistent/instructor-memory.txt";
  state_ = instructor::new_state(std::move(deps));
  auto& hooks = state_->delegated.hooks;
  hooks.render = [this] {
    core::RenderServices services;
    services.catalog = &catalog_;
    services.spanish = spanish_;
    const auto held = r_;
    services.phraseology_region = [held] { return responder::phraseology_region(*held); };
    return services;
  };
  hooks.transmit = [this](const std::string& text, const std::string& template_id) {
    print_(fmt::format("PILOT-VOICE {} | {}", template_id, text));
    return true;
  };
  hooks.answer = [this](const std::string& text,
                        std::optional<llm::Intent> known) -> std::optional<instructor::ControllerMessage> {
    auto& controller = *r_;
    const auto vocabulary = responder::vocabulary(controller).value_or(responder::Vocabulary{});
    const auto lang = spanish_ ? tts::Language::Spanish : tts::Language::English;
    const std::string normalised = stt::normalise::normalise_transcript(text, lang, vocabulary).text;
    const std::optional<std::string_view> callsign =
        vocabulary.callsign ? std::optional<std::string_view>(*vocabulary.callsign) : std::nullopt;
    if (!known) known = llm::rules::classify_fast_path(normalised, spanish_, callsign);
    std::optional<atc::ControllerResponse> answer;
    if (known) {
      answer = responder::answer_call(controller, *known, normalised);
    } else if (intercom_readback_expected(controller)) {
      answer = responder::check_readback(controller, normalised);
    }
    const std::string line = answer_line(controller, catalog_, answer, normalised, spanish_);
    print_("CONTROLLER " + line);
    if (!answer) return std::nullopt;
    const auto last = line.rfind(" | ");
    return instructor::ControllerMessage{answer->template_id, answer->slots,
                                         last == std::string::npos ? line : line.substr(last + 3)};
  };
  hooks.said = [this](std::string_view key, const std::string& text) {
    print_(fmt::format("INSTRUCTOR {} | {}", key, text));
  };
}

RadioStep::~RadioStep() {
  work_.reset();
  io_.stop();
  if (runner_.joinable()) runner_.join();
}

void RadioStep::sample(const ipc::SimState& sim) { instructor::on_sample(*state_, sim); }

void RadioStep::words(std::string_view line) {
  std::string_view words = line;
  std::optional<std::string> answer;
  if (const auto arrow = line.find("=>"); arrow != std::string_view::npos) {
    words = line.substr(0, arrow);
    while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
    std::string_view a = line.substr(arrow + 2);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    answer = std::string(a);
  }
  model_->script(std::move(answer));
  const instructor::Heard heard{std::string(words), state_->clock.now()};
  // The squawk question first, then the radio matters, as the intercom handler asks them.
  if (instructor::take_squawk_question(*state_, heard)) return;
  if (instructor::take_radio_request(*state_, heard)) return;
  print_("INTERCOM not handled");
}

void RadioStep::controller(std::string_view text) {
  const auto words = script_words(text);
  if (words.empty()) return;
  instructor::ControllerMessage message;
  message.template_id = std::string(words.front());
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto eq = words[i].find('=');
    if (eq == std::string_view::npos) continue;
    message.slots.insert_or_assign(std::string(words[i].substr(0, eq)), std::string(words[i].substr(eq + 1)));
  }
  message.said = message.template_id;
  print_("CONTROLLER-UNPROMPTED " + message.template_id);
  instructor::hear_controller_in_exchange(*state_, message);
}

void RadioStep::com1() { instructor::end_exchange(*state_); }

void RadioStep::set(std::string_view key, std::string value) {
  if (key == "instructor_radio") state_->settings->set_value(core::SettingKey::instructor_radio, std::move(value));
  if (key == "instructor") state_->settings->set_value(core::SettingKey::instructor, std::move(value));
}

}  // namespace avrel::tools::replay
