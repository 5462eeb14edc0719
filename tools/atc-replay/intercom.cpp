#include "intercom.hpp"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include <avrel/copilot/memory.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/navdata/gazetteer.hpp>

namespace avrel::tools::replay {

class ReplayModel final : public llm::LanguageModel {
 public:
  void script(std::optional<std::string> answer) {
    std::lock_guard lock(m_);
    answer_ = std::move(answer);
    facts_.clear();
  }
  // The facts of the last request since the answer was scripted.
  std::string facts() {
    std::lock_guard lock(m_);
    return facts_;
  }
  std::string_view name() const override { return "replay"; }
  bool is_local() const override { return true; }
  std::string model() const override { return "scripted"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(const llm::InterpretRequest&) override {
    co_return std::unexpected(llm::LanguageModelError::rejected());
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest& request) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(m_);
      answer = answer_;
      facts_ = request.facts;
    }
    if (!answer) {
      llm::LanguageModelError e;
      e.kind = llm::LanguageModelError::Kind::Unreachable;
      e.text = "no model answer was scripted for these words";
      co_return std::unexpected(std::move(e));
    }
    co_return llm::Completion{*answer, 0};
  }

 private:
  std::mutex m_;
  std::optional<std::string> answer_;
  std::string facts_;
};

// The lines of the model's facts that name places and say what is around:
// the radio directory's and the named places', the aerodrome's, the
// position, phase and surface, the weather's.
bool replay_place_or_state_line(std::string_view line) {
  constexpr std::string_view kHeads[] = {"RADIO DIRECTORY", "  - ",     "NAMED AERODROME", "AERÓDROMO NOMBRADO",
                                         "POSITION",        "POSICIÓN", "SURFACE",         "SUPERFICIE",
                                         "PHASE",           "FASE",     "TRANSPONDER",     "TRANSPONDEDOR",
                                         "METAR",           "AIRPORT",  "AEROPUERTO",      "DESCENT",
                                         "DESCENSO"};
  for (const std::string_view head : kHeads) {
    if (line.starts_with(head)) return true;
  }
  // The directory's own lines: an ident, then the name and its distance.
  return line.find(" nm bearing ") != std::string_view::npos;
}

IntercomStep::IntercomStep(std::shared_ptr<core::responder::AtcResponder> responder, copilot::coach::CoachState coach,
                           bool spanish, common::Clock& clock, std::filesystem::path memory_file)
    : work_(asio::make_work_guard(io_)),
      model_(std::make_shared<ReplayModel>()),
      settings_(std::make_shared<core::settings::SettingsStore>(std::filesystem::path(),
                                                                std::map<core::settings::SettingKey, std::string>{})) {
  runner_ = std::thread([this] { io_.run(); });
  // The replay has no world gazetteer to load: an empty one stands loaded, so
  // a question does not wait for one.
  if (responder && !responder->gazetteer.get()) {
    responder->set_gazetteer(std::make_shared<navdata::gazetteer::Gazetteer>());
  }
  core::instructor::InstructorDeps deps;
  deps.coach = std::move(coach);
  deps.responder = std::move(responder);
  deps.settings = settings_;
  deps.spanish = spanish;
  deps.executor = io_.get_executor();
  deps.memory_file = std::move(memory_file);
  deps.clock = &clock;
  deps.model = model_;
  // Each line with how long it may wait on the intercom before it is dropped.
  deps.intercom = [said = said_](audio::Transmission tx) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(tx.lifetime).count();
    said->push_back(fmt::format("{} ({} s)", tx.text, seconds));
  };
  state_ = core::instructor::new_state(std::move(deps));
}

IntercomStep::~IntercomStep() {
  work_.reset();
  io_.stop();
  if (runner_.joinable()) runner_.join();
}

std::vector<std::string> IntercomStep::hear(std::string_view line, const ipc::SimState& sample, std::string_view mode) {
  std::string words(line);
  std::optional<std::string> answer;
  if (const auto arrow = line.find("=>"); arrow != std::string_view::npos) {
    words = std::string(line.substr(0, arrow));
    std::string_view a = line.substr(arrow + 2);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    answer = std::string(a);
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  model_->script(answer);
  settings_->set_value(core::settings::SettingKey::instructor, mode.empty() ? std::string("on") : std::string(mode));
  core::instructor::on_sample(*state_, sample);
  said_->clear();
  std::vector<std::string> out{"INTERCOM " + words};
  const auto taken = core::instructor::hear_words(*state_, words);
  out.push_back("TAKEN " + (taken ? std::string(*taken) : std::string("nothing: the instructor is off")));
  for (const auto& s : *said_) out.push_back("INSTRUCTOR " + s);
  const std::string facts = model_->facts();
  std::string_view facts_left = facts;
  while (!facts_left.empty()) {
    const auto end = facts_left.find('\n');
    const std::string_view fact = facts_left.substr(0, end);
    if (replay_place_or_state_line(fact)) out.push_back("FACTS " + std::string(fact));
    if (end == std::string_view::npos) break;
    facts_left.remove_prefix(end + 1);
  }
  if (taken && *taken == "memory") {
    for (const auto& note : copilot::memory::read_notes(state_->memory_file)) {
      out.push_back("NOTE " + copilot::memory::note_text(note));
    }
  }
  std::size_t turns = 0;
  (void)state_->history.with([&](const auto& h) { turns = h.size(); });
  out.push_back("HISTORY " + std::to_string(turns) + " turns");
  return out;
}

}  // namespace avrel::tools::replay
