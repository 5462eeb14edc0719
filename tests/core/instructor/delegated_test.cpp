// The radio calls the instructor makes for the pilot, at San Fernando with
// the real phrase files and phraseology: what goes out in the pilot voice,
// what the instructor says, and the exchange the controller's answers drive.
// The controller's answers are scripted; the transmissions are recorded.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/instructor/state.hpp>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/phraseology/catalog.hpp>

#include "../../support/eventually.hpp"

#include <asio/thread_pool.hpp>

namespace avrel::core::instructor {
namespace {

using namespace std::chrono_literals;
namespace logging = common::logging;

struct NoResponderSettings final : responder::ResponderSettings {
  std::string get_value(std::string_view) const override { return {}; }
};

std::filesystem::path delegated_source_dir() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".");
}

struct Sent {
  std::string template_id;
  std::string text;
};

// The language model's stand-in: its readings in turn, and what it was asked.
struct ScriptedModel final : llm::LanguageModel {
  std::mutex lock;
  std::deque<std::expected<llm::Intent, llm::LanguageModelError>> readings;
  std::vector<llm::InterpretRequest> asked;
  std::string_view name() const override { return "stand-in"; }
  bool is_local() const override { return false; }
  std::string model() const override { return "stand-in-model"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest& request) override {
    std::expected<llm::Intent, llm::LanguageModelError> reading =
        std::unexpected(llm::LanguageModelError::unreachable("nothing scripted"));
    {
      std::lock_guard guard(lock);
      asked.push_back(request);
      if (!readings.empty()) {
        reading = std::move(readings.front());
        readings.pop_front();
      }
    }
    co_return reading;
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError::unsupported("stand-in", "complete"));
  }
};

// Marks one aerodrome as not controlled, as the pilot's EFB knowledge would.
struct UncontrolledShare final : responder::EfbLinkShare {
  std::string ident;
  explicit UncontrolledShare(std::string i) : ident(std::move(i)) {}
  std::optional<std::string> uncontrolled_source(std::string_view id) const override {
    return id == ident ? std::optional<std::string>("the pilot's EFB") : std::nullopt;
  }
};

// The SADF fixture: tower 120.700, ground 121.650; the aircraft on the apron.
struct CallRig {
  audio::ManualClock clock;
  logging::Capture log;
  std::shared_ptr<const phraseology::Catalog> catalog;
  std::shared_ptr<responder::AtcResponder> controller;
  std::shared_ptr<settings::SettingsStore> settings = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<SettingKey, std::string>{{SettingKey::instructor, "on"}, {SettingKey::instructor_radio, "on"}});
  std::shared_ptr<InstructorState> state;
  std::vector<Sent> sent;
  std::vector<std::string> said;  // "key | text"
  std::deque<ControllerMessage> answers;
  bool synthesis_works = true;
  asio::thread_pool runtime{1};
  std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
  // What the proactive controller heard of the calls: the simulator time of
  // each hold, the template of each answer noted.
  std::vector<double> holds;
  std::vector<std::string> noted;

  explicit CallRig(std::uint32_t com1_khz = 121'650, std::string callsign = "LVABC", bool on_ground = true,
                   bool spanish = false) {
    auto corpus = phraseology::load_shared_catalog(delegated_source_dir() / "data/assets/phraseology");
    EXPECT_TRUE(corpus) << corpus.error();
    if (corpus) catalog = *corpus;
    auto loaded = responder::load_navigation_data(delegated_source_dir() / "tests/fixtures/xplane-sadf", spanish, {},
                                                  std::make_shared<NoResponderSettings>());
    EXPECT_TRUE(loaded) << loaded.error();
    controller = std::shared_ptr<responder::AtcResponder>(std::move(*loaded));
    responder::FlightSnapshot at;
    at.position = responder::SnapshotPosition{-34.4532, -58.5896};
    at.on_ground = on_ground;
    at.altitude_ft = on_ground ? 10.0 : 1500.0;
    at.com1_khz = com1_khz;
    at.callsign = callsign;
    at.zulu_time_s = 43'200.0;
    responder::follow_sim_state(*controller, at);

    auto knowledge = copilot::coach::load_instructor_knowledge(
        delegated_source_dir() / "data/assets/instructor",
        spanish ? copilot::coach::Language::Spanish : copilot::coach::Language::English);
    EXPECT_TRUE(knowledge) << knowledge.error();
    InstructorDeps deps;
    if (knowledge) deps.coach = copilot::coach::CoachState(knowledge->callouts, copilot::coach::InstructorMode::on);
    deps.responder = controller;
    deps.settings = settings;
    deps.spanish = spanish;
    deps.clock = &clock;
    deps.memory_file = "/nonexistent/instructor-memory.txt";
    deps.executor = runtime.get_executor();
    deps.model = model;
    state = new_state(std::move(deps));
    state->delegated.ambient.hold_chatter = [this](double zulu_s) { holds.push_back(zulu_s); };
    state->delegated.ambient.note_controller_transmission = [this](std::string_view id) {
      noted.emplace_back(id);
    };
    auto& hooks = state->delegated.hooks;
    hooks.render = [this] {
      RenderServices services;
      services.catalog = catalog.get();
      services.spanish = this->state->spanish;
      return services;
    };
    hooks.transmit = [this](const std::string& text, const std::string& template_id) {
      if (!synthesis_works) return false;
      sent.push_back({template_id, text});
      return true;
    };
    hooks.answer = [this](const std::string&, std::optional<llm::Intent>) -> std::optional<ControllerMessage> {
      if (answers.empty()) return std::nullopt;
      auto next = answers.front();
      answers.pop_front();
      return next;
    };
    hooks.said = [this](std::string_view key, const std::string& text) { said.push_back(std::string(key) + " | " + text); };

    ipc::SimState s;
    s.zulu_time_sec = 43'200.0F;
    s.position.latitude_deg = -34.4532;
    s.position.longitude_deg = -58.5896;
    s.aircraft.icao_type = "C172";
    s.aircraft.tail_number = callsign;
    s.aircraft.on_ground = on_ground;
    s.radios.com1_hz = com1_khz * 1000;
    on_sample(*state, s);
  }

  bool intercom(std::string_view words) {
    const Heard heard{std::string(words), clock.now()};
    return take_squawk_question(*state, heard) || take_radio_request(*state, heard);
  }
  std::vector<std::string> templates() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.template_id);
    return out;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& s : said) out.push_back(s.substr(0, s.find(" | ")));
    return out;
  }
  std::vector<std::string> fields(std::string_view message) const {
    std::vector<std::string> out;
    for (const auto& e : log.events()) {
      if (e.message == message) out.push_back(e.fields);
    }
    return out;
  }
  std::size_t lines(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& e : log.events()) n += e.message == message ? 1U : 0U;
    return n;
  }
};

ControllerMessage heard_message(std::string id, atc::TextMap slots = {}) {
  return ControllerMessage{std::move(id), std::move(slots), "words"};
}

atc::TextMap taxi_slots() {
  return {{"callsign", "LVABC"}, {"runway", "23"}, {"taxiways", "alpha"}, {"holding_point", "alpha"}};
}

// The chain the pilot hears: the call, the read-back the clearance owes, and
// nothing after the controller's "read-back correct"; a COM1 key ends it.
TEST(DelegatedCall, TaxiRequestReadBackAndTheCom1KeyEndsIt) {
  CallRig rig;
  rig.answers = {heard_message("taxi-clearance", taxi_slots()), heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  ASSERT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request", "pilot-readback-taxi"}))
      << (rig.said.empty() ? "" : rig.said.front());
  EXPECT_NE(rig.sent[0].text.find("Lima Victor Alfa Bravo Charlie"), std::string::npos) << rig.sent[0].text;
  EXPECT_NE(rig.sent[1].text.find("23"), std::string::npos) << rig.sent[1].text;
  EXPECT_TRUE(rig.said.empty()) << rig.said.front();
  // Each transmission holds the traffic off from the controller's simulator
  // time; each answer is noted as the controller's own.
  EXPECT_EQ(rig.holds, (std::vector<double>{43'200.0, 43'200.0}));
  EXPECT_EQ(rig.noted, (std::vector<std::string>{"taxi-clearance", "readback-correct"}));
  EXPECT_TRUE(exchange_open(*rig.state));
  end_exchange(*rig.state);
  EXPECT_FALSE(exchange_open(*rig.state));
  end_exchange(*rig.state);  // nothing open: nothing logged
  EXPECT_EQ(rig.lines("the pilot keyed COM1 — the instructor's exchange ends"), 1U);
}

// The read-back carries every runway to hold short of and the code the
// clearance gave, as a pilot must read them back; a clearance without them
// is read back without them.
TEST(DelegatedCall, TheTaxiReadBackKeepsTheHoldShortsAndTheCode) {
  struct Case {
    bool spanish;
    atc::TextMap extra;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const atc::TextMap holds = {{"hold_short", "three four right"},
                              {"hold_short_more", "three four center"},
                              {"squawk", "four five two one"}};
  const std::vector<Case> cases = {
      {false, holds,
       {"hold short of runway three four right, hold short of runway three four center, squawk four five two one"},
       {}},
      {true, holds,
       {"mantenemos fuera de pista three four right, mantenemos fuera de pista three four center, código four five two one"},
       {}},
      {false, {}, {"Taxi to holding point runway 23 via alpha, "}, {"hold short", "squawk"}},
  };
  for (const auto& c : cases) {
    CallRig rig(121'650, "LVABC", true, c.spanish);
    auto slots = taxi_slots();
    for (const auto& [k, v] : c.extra) slots.insert_or_assign(k, v);
    rig.answers = {heard_message("taxi-clearance", slots), heard_message("readback-correct")};
    EXPECT_TRUE(rig.intercom(c.spanish ? "pedile rodaje a superficie" : "ask ground for taxi"));
    ASSERT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request", "pilot-readback-taxi"}));
    const std::string& readback = rig.sent[1].text;
    for (const auto& p : c.present) EXPECT_NE(readback.find(p), std::string::npos) << readback;
    for (const auto& a : c.absent) EXPECT_EQ(readback.find(a), std::string::npos) << readback;
  }
}

// What the controller asks of the pilot after the call, answer by answer.
TEST(DelegatedCall, WhatThePilotOwesAfterTheControllersAnswer) {
  struct Case {
    std::vector<ControllerMessage> answers;
    std::vector<std::string> templates;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      // One repeat per exchange: a second say-again is handed to the pilot.
      {{heard_message("say-again"), heard_message("say-again")},
       {"pilot-taxi-request", "pilot-taxi-request"},
       {"delegated-not-understood"}},
      {{heard_message("report-leg", {{"callsign", "LVABC"}})}, {"pilot-taxi-request", "pilot-wilco"}, {}},
      {{heard_message("say-level")}, {"pilot-taxi-request"}, {"delegated-question"}},
      {{heard_message("priority-say-reason")}, {"pilot-taxi-request"}, {"delegated-yours"}},
      // Four transmissions for one request; the fifth hands the radio back.
      {{heard_message("report-leg"), heard_message("report-leg"), heard_message("report-leg"), heard_message("report-leg")},
       {"pilot-taxi-request", "pilot-wilco", "pilot-wilco", "pilot-wilco"},
       {"delegated-handed-back"}},
  };
  for (const auto& c : cases) {
    CallRig rig;
    rig.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_TRUE(rig.intercom("ask ground for taxi"));
    EXPECT_EQ(rig.templates(), c.templates) << c.answers.front().template_id;
    EXPECT_EQ(rig.keys(), c.keys) << c.answers.front().template_id;
  }
}

TEST(DelegatedCall, ALevelQuestionOpensTheAnswerWindowFor90Seconds) {
  CallRig rig;
  rig.answers = {heard_message("say-level")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  ASSERT_EQ(rig.said.size(), 1U);
  EXPECT_NE(rig.said[0].find("They ask: words."), std::string::npos) << rig.said[0];
  const auto exchange = rig.state->delegated.exchange.peek();
  ASSERT_TRUE(exchange && exchange->answer_deadline);
  EXPECT_EQ(*exchange->answer_deadline - exchange->last_activity, 90s);
}

// The checks before the radio is taken: each refusal is said, nothing goes out.
TEST(DelegatedCall, RefusalsBeforeTheRadioIsTaken) {
  struct Case {
    std::uint32_t com1_khz;
    std::string callsign;
    std::string radio;
    std::string words;
    std::string said;
  };
  const std::vector<Case> cases = {
      {120'700, "LVABC", "on", "ask ground for taxi", "delegated-tune-ground-at | Tune San Fernando ground on 121.650 first."},
      {121'650, "", "on", "ask ground for taxi", "delegated-no-callsign"},
      {121'650, "LVABC", "off", "ask ground for taxi", "delegated-off"},
  };
  for (const auto& c : cases) {
    CallRig rig(c.com1_khz, c.callsign);
    rig.settings->set_value(SettingKey::instructor_radio, c.radio);
    EXPECT_TRUE(rig.intercom(c.words));
    EXPECT_TRUE(rig.sent.empty()) << c.said;
    ASSERT_EQ(rig.said.size(), 1U) << c.said;
    EXPECT_EQ(rig.said[0].substr(0, c.said.size()), c.said);
    EXPECT_FALSE(exchange_open(*rig.state)) << c.said;
  }
}

// "yo sigo" ends an open exchange; with none open the words are not a radio matter.
TEST(DelegatedCall, TheRadioHandedBackOnTheIntercom) {
  CallRig rig;
  EXPECT_FALSE(rig.intercom("yo sigo"));
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  ASSERT_TRUE(exchange_open(*rig.state));
  EXPECT_TRUE(rig.intercom("yo sigo"));
  EXPECT_FALSE(exchange_open(*rig.state));
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"delegated-handed-back"}));
}

// The controller speaking by itself inside the exchange is followed; outside
// it is left alone.
TEST(DelegatedCall, TheControllerSpeakingInsideTheExchange) {
  CallRig rig;
  hear_controller_in_exchange(*rig.state, heard_message("report-leg"));
  EXPECT_TRUE(rig.sent.empty());
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  rig.answers = {heard_message("readback-correct")};
  hear_controller_in_exchange(*rig.state, heard_message("taxi-clearance", taxi_slots()));
  EXPECT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request", "pilot-readback-taxi"}));
  EXPECT_EQ(rig.lines("the tower spoke to us inside the instructor's exchange"), 1U);
}

// The run's listener: a controller message heard while a call holds the
// radio lock waits for it, then is followed; the sender never waits.
TEST(DelegatedCall, AMessageHeardWhileTheRadioIsHeldIsFollowedAfterIt) {
  CallRig rig;
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  ASSERT_TRUE(exchange_open(*rig.state));
  ControllerListener listener(rig.state);
  auto hear = listener.sender();
  std::atomic<bool> followed{false};
  rig.state->delegated.hooks.transmit = [&](const std::string& text, const std::string& template_id) {
    rig.sent.push_back({template_id, text});
    followed.store(true);
    return true;
  };
  {
    RadioGuard held(rig.state->delegated.radio);
    hear(heard_message("report-leg"));  // returns at once although the radio is held
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(followed.load());
  }
  for (int i = 0; i < 200 && !followed.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(followed.load());
  { RadioGuard done(rig.state->delegated.radio); }  // the follow-up has let the radio go
  EXPECT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request", "pilot-wilco"}));
}

// Runs `run` as the calling thread ends, after its other thread-local objects
// are gone: what the leak check sees of a thread that is still ending.
struct AtThreadExit {
  std::function<void()> run;
  ~AtThreadExit() {
    if (run) run();
  }
};

// The owner going stops the worker. Idle, or with the message in hand ending
// within the wait, the worker's thread has ended, its exit run, when the owner
// is gone; a message in hand past the wait is not waited for, ends on its own
// and the thread with it, and what was queued behind it never goes out.
TEST(DelegatedCall, TheListenersOwnerGoingStopsAndJoinsItsWorker) {
  struct Case {
    std::string name;
    bool held_in_hand;               // the follow-up's transmission waits for the test
    std::chrono::milliseconds wait;  // how long the owner waits for the message in hand
    bool joined;                     // the worker's exit ran before the owner was gone
  };
  const std::vector<Case> cases = {
      {"idle", false, ControllerListener::STOP_WAIT, true},
      {"in hand, ending within the wait", true, 600s, true},
      {"in hand past the wait", true, 1ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CallRig rig;
    rig.answers = {heard_message("readback-correct")};
    ASSERT_TRUE(rig.intercom("ask ground for taxi"));
    ASSERT_TRUE(exchange_open(*rig.state));
    std::mutex sent_lock;
    std::promise<void> release;
    const auto released = release.get_future().share();
    // The worker's exit is held until the test lets it go.
    std::promise<void> let_exit;
    const auto exit_allowed = let_exit.get_future().share();
    std::atomic<bool> in_hand{false};
    std::atomic<bool> exit_reached{false};
    std::atomic<bool> thread_ended{false};
    std::atomic<bool> owner_gone{false};
    std::atomic<bool> ended_after_owner{false};
    rig.state->delegated.hooks.transmit = [&, released, exit_allowed](const std::string& text,
                                                                       const std::string& template_id) {
      thread_local AtThreadExit at_exit;
      at_exit.run = [&, exit_allowed] {
        exit_reached = true;
        exit_allowed.wait();
        ended_after_owner = owner_gone.load();
        thread_ended = true;
      };
      in_hand = true;
      if (c.held_in_hand) released.wait();
      std::lock_guard guard(sent_lock);
      rig.sent.push_back({template_id, text});
      return true;
    };
    const auto sent = [&] {
      std::lock_guard guard(sent_lock);
      return rig.templates();
    };
    auto listener = std::make_unique<ControllerListener>(rig.state, c.wait);
    const auto hear = listener->sender();
    hear(heard_message("report-leg"));
    ASSERT_TRUE(avrel::test::eventually([&] { return in_hand.load(); }));
    if (!c.held_in_hand) {
      ASSERT_TRUE(avrel::test::eventually([&] { return sent().size() == 2; }));
    } else if (!c.joined) {
      hear(heard_message("report-leg"));  // queued behind the one in hand
    }
    std::thread stopper([&] {
      listener.reset();
      owner_gone = true;
    });
    if (c.joined) {
      if (c.held_in_hand) release.set_value();
      // Out of its loop and in its exit: the owner is still waiting for it.
      ASSERT_TRUE(avrel::test::eventually([&] { return exit_reached.load(); }));
      EXPECT_FALSE(owner_gone);
      let_exit.set_value();
      stopper.join();
      EXPECT_TRUE(thread_ended);
      EXPECT_FALSE(ended_after_owner);
    } else {
      let_exit.set_value();
      stopper.join();  // while the worker still holds its message
      EXPECT_FALSE(thread_ended);
      release.set_value();
      EXPECT_TRUE(avrel::test::eventually([&] { return thread_ended.load(); }));
      EXPECT_TRUE(ended_after_owner);
    }
    hear(heard_message("report-leg"));  // after the owner: dropped
    EXPECT_EQ(sent(), (std::vector<std::string>{"pilot-taxi-request", "pilot-wilco"}));
  }
}

// A level with no altitude is asked for; the answer is read as a level, a
// "no" cancels, and an unclear answer does not make a call.
TEST(DelegatedCall, TheLevelAskedAndItsAnswer) {
  struct Case {
    std::string answer;
    std::vector<std::string> keys;
  };
  // 3500 is a level: the climb is called, here on the ground frequency so the
  // tower is to be tuned first; an answer that asks again gives up instead.
  for (const auto& c : std::vector<Case>{{"no", {"delegated-ask-level", "delegated-cancelled"}},
                                        {"450", {"delegated-ask-level"}},
                                        {"3500", {"delegated-ask-level", "delegated-tune-tower-at"}},
                                        {"ask the tower for a climb", {"delegated-ask-level", "delegated-give-up"}}}) {
    CallRig rig;
    (void)rig.intercom("ask the tower for a climb");
    EXPECT_EQ(rig.keys().front(), "delegated-ask-level") << rig.said.front();
    (void)rig.intercom(c.answer);
    const auto keys = rig.keys();
    ASSERT_GE(keys.size(), c.keys.size());
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(c.keys.size())), c.keys)
        << c.answer;
    EXPECT_EQ(keys.size(), c.keys.size()) << c.answer;
    EXPECT_TRUE(rig.sent.empty()) << c.answer;
  }
}

// What the rules made of the words goes to the log in full: the call with
// every field, or the detail still missing.
TEST(DelegatedCall, TheRulesReadingIsLoggedWithTheWordsHeard) {
  const std::string by_rule = "radio call on the pilot's behalf, by rule";
  CallRig taxi;
  taxi.answers = {heard_message("taxi-clearance", taxi_slots()), heard_message("readback-correct")};
  (void)taxi.intercom("ask ground for taxi");
  const auto called = taxi.fields(by_rule);
  ASSERT_EQ(called.size(), 1U);
  EXPECT_NE(called[0].find(R"(relay="Call(Planned { call: Taxi, runway: None, altitude_ft: None, )"), std::string::npos)
      << called[0];
  EXPECT_NE(called[0].find(R"(heard="ask ground for taxi")"), std::string::npos) << called[0];
  CallRig climb;
  (void)climb.intercom("ask the tower for a climb");
  const auto asked = climb.fields(by_rule);
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_NE(asked[0].find("relay=NeedsDetail(Level)"), std::string::npos) << asked[0];
}

// The transponder question against the code assigned, and the offer to ask
// for one only when the instructor may use the radio.
TEST(SquawkAnswer, TheFiveAnswersAndTheOffer) {
  struct Case {
    std::optional<std::uint16_t> assigned;
    std::int32_t set;
    std::string radio;
    std::string key;
  };
  const std::vector<Case> cases = {
      {4521, 0, "on", "squawk-ours-unread | We were given four five two one"},
      {4521, 4521, "on", "squawk-ours-set"},
      {4521, 7000, "on", "squawk-ours-differs | We were given four five two one, but the transponder shows seven"},
      {std::nullopt, 7000, "off", "squawk-ours-none | Nobody gave us a code; the transponder shows seven"},
      {std::nullopt, 0, "off", "squawk-ours-none-unread"},
      {std::nullopt, 7000, "on", "squawk-offer | Nobody gave us a code; the transponder shows seven"},
  };
  for (const auto& c : cases) {
    CallRig rig;
    rig.settings->set_value(SettingKey::instructor_radio, c.radio);
    {
      auto guard = rig.controller->state.lock();
      ASSERT_TRUE(guard && (*guard)->aerodrome);
      (*guard)->aerodrome->controller.assigned_squawk = c.assigned;
    }
    rig.state->view.with([&](ViewPart& v) { v.context.squawk = c.set; });
    EXPECT_TRUE(rig.intercom("what squawk do we have"));
    ASSERT_EQ(rig.said.size(), 1U) << c.key;
    EXPECT_EQ(rig.said[0].substr(0, c.key.size()), c.key) << rig.said[0];
    EXPECT_EQ(rig.state->delegated.offer.peek().has_value(), c.key.starts_with("squawk-offer")) << c.key;
  }
}

llm::Intent traffic_reading() { return llm::RequestTraffic{}; }

// Words the rules cannot pin to one call go to the language model, marked
// as relayed; its reading is the call made, a guess is offered first, and a
// model that fails leaves the instructor asking which call.
TEST(DelegatedCall, WordsTheRulesCannotPinAreReadByTheModel) {
  {
    CallRig rig;
    rig.model->readings.push_back(traffic_reading());
    EXPECT_TRUE(rig.intercom("tell them what we need"));
    ASSERT_EQ(rig.model->asked.size(), 1U);
    EXPECT_TRUE(rig.model->asked[0].relayed);
    EXPECT_EQ(rig.model->asked[0].heard, "tell them what we need");
    // The model is told where we are and who we are, not only the frequency.
    const std::string& told = rig.model->asked[0].situation;
    for (const char* part : {"stage: ", "call sign on the radio \"Lima Victor Alfa Bravo Charlie\"",
                             "at San Fernando (SADF)", "COM1 121.650 = "}) {
      EXPECT_NE(told.find(part), std::string::npos) << part << " in " << told;
    }
    ASSERT_EQ(rig.templates(), (std::vector<std::string>{"pilot-traffic-request"})) << rig.keys().size();
    EXPECT_EQ(rig.sent[0].text, "San Fernando Ground, Lima Victor Alfa Bravo Charlie, request traffic information.");
  }
  {
    CallRig rig;
    rig.model->readings.push_back(llm::Intent(llm::Unrecognised{"tell them what we need", std::string("request_taxi")}));
    EXPECT_TRUE(rig.intercom("tell them what we need"));
    EXPECT_TRUE(rig.sent.empty());
    ASSERT_EQ(rig.keys(), (std::vector<std::string>{"delegated-which-one"}));
    rig.answers = {heard_message("readback-correct")};
    EXPECT_TRUE(rig.intercom("yes"));
    EXPECT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request"}));
  }
  {
    // On the tower's frequency the offer of a taxi request says to tune
    // ground up front, and names ground as the station to call.
    CallRig rig(120'700);
    rig.model->readings.push_back(llm::Intent(llm::Unrecognised{"tell them what we need", std::string("request_taxi")}));
    EXPECT_TRUE(rig.intercom("tell them what we need"));
    EXPECT_TRUE(rig.sent.empty());
    ASSERT_EQ(rig.keys(), (std::vector<std::string>{"delegated-tune-ground-at", "delegated-which-one"}));
    EXPECT_EQ(rig.said[0], "delegated-tune-ground-at | Tune San Fernando ground on 121.650 first.");
    EXPECT_NE(rig.said[1].find("San Fernando Ground"), std::string::npos) << rig.said[1];
    EXPECT_EQ(rig.said[1].find("Tower"), std::string::npos) << rig.said[1];
  }
  {
    CallRig rig;  // nothing scripted: the model fails
    EXPECT_TRUE(rig.intercom("tell them what we need"));
    EXPECT_TRUE(rig.sent.empty());
    ASSERT_FALSE(rig.said.empty());
    EXPECT_TRUE(rig.said[0].starts_with("delegated-wh")) << rig.said[0];
    EXPECT_EQ(rig.lines("a relayed request could not be read"), 1U);
  }
}

// While the pilot owes the controller an answer, the next words go to the
// model even when they name no call; with the window closed they are a
// question for the instructor.
TEST(DelegatedCall, TheAnswerWindowRelaysThePilotsNextWords) {
  CallRig rig;
  rig.answers = {heard_message("say-level")};
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  rig.model->readings.push_back(traffic_reading());
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("we are fine thanks"));
  ASSERT_EQ(rig.model->asked.size(), 1U);
  EXPECT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request", "pilot-traffic-request"}));
  rig.clock.advance(91s);
  EXPECT_FALSE(rig.intercom("we are fine thanks"));
  EXPECT_EQ(rig.model->asked.size(), 1U);
}

// The offer lives 60 s and the answer window 90 s on the monotonic clock:
// a second before the limit the pilot's words are taken as the answer, at
// the limit they are not.
TEST(DelegatedCall, TheOfferAndTheAnswerWindowAtTheirLimits) {
  for (const auto& [wait, taken] : {std::pair{59s, true}, std::pair{60s, false}}) {
    CallRig rig;
    (void)rig.intercom("ask the tower for a climb");
    ASSERT_EQ(rig.keys(), (std::vector<std::string>{"delegated-ask-level"}));
    rig.clock.advance(wait);
    (void)rig.intercom("3500");
    // Taken: the climb is called, here with the tower to be tuned first.
    EXPECT_EQ(rig.keys().size() == 2 && rig.keys()[1] == "delegated-tune-tower-at", taken) << wait.count() << " s";
  }
  for (const auto& [wait, relayed] : {std::pair{89s, true}, std::pair{90s, false}}) {
    CallRig rig;
    rig.answers = {heard_message("say-level")};
    EXPECT_TRUE(rig.intercom("ask ground for taxi"));
    rig.clock.advance(wait);
    rig.model->readings.push_back(traffic_reading());
    rig.answers = {heard_message("readback-correct")};
    EXPECT_EQ(rig.intercom("we are fine thanks"), relayed) << wait.count() << " s";
    EXPECT_EQ(rig.model->asked.size(), relayed ? 1U : 0U) << wait.count() << " s";
  }
}

// A place nobody knows: the aerodrome nearby whose name comes closest is
// offered, and a yes makes the call; with no position nothing is offered.
TEST(DelegatedCall, APlaceNobodyKnowsIsOfferedAsTheNearestByName) {
  CallRig rig;
  EXPECT_TRUE(rig.intercom("ask ground for taxi, we are flying to morron"));
  ASSERT_EQ(rig.said.size(), 1U) << (rig.sent.empty() ? "" : rig.sent[0].text);
  EXPECT_EQ(rig.said[0], "delegated-place-suggest | I do not know morron. Did you mean Morón?");
  EXPECT_TRUE(rig.sent.empty());
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("yes"));
  EXPECT_EQ(rig.templates(), (std::vector<std::string>{"pilot-taxi-request"}));

  CallRig lost;
  lost.state->view.with([](ViewPart& v) {
    if (v.sample) v.sample->position_valid = false;
  });
  EXPECT_TRUE(lost.intercom("ask ground for taxi, we are flying to morron"));
  EXPECT_EQ(lost.keys(), (std::vector<std::string>{"delegated-unknown-place"}));
}

// An approach with no kind at a field that publishes none is asked about;
// a yes asks the tower for a visual.
TEST(DelegatedCall, TheApproachAskedFor) {
  CallRig rig(120'700, "LVABC", false);
  EXPECT_TRUE(rig.intercom("ask the tower for an approach"));
  ASSERT_EQ(rig.said.size(), 1U) << rig.templates().size();
  EXPECT_TRUE(rig.said[0].starts_with("delegated-approach-none | San Fernando publishes")) << rig.said[0];
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("yes"));
  ASSERT_EQ(rig.templates(), (std::vector<std::string>{"pilot-approach-request"})) << rig.said.back();
  EXPECT_NE(rig.sent[0].text.find("request visual approach"), std::string::npos) << rig.sent[0].text;
}

// A cancellation goes out only with what it withdraws; one that names
// nothing (here chosen from an offer) is refused, and no call is made.
TEST(DelegatedCall, ACancellationMustNameWhatItWithdraws) {
  {
    CallRig rig(120'700);
    rig.answers = {heard_message("readback-correct")};
    EXPECT_TRUE(rig.intercom("ask the tower to cancel our request"));
    ASSERT_EQ(rig.templates(), (std::vector<std::string>{"pilot-cancel-request"})) << (rig.said.empty() ? "" : rig.said[0]);
    EXPECT_NE(rig.sent[0].text.find("request"), std::string::npos) << rig.sent[0].text;
  }
  CallRig rig;
  (void)rig.state->delegated.offer.with([&](std::optional<PendingOffer>& offer) {
    offer = PendingOffer{offer::WhichCall{{DelegatedKind::RequestCancel}}, 2, rig.clock.now() + 60s};
  });
  EXPECT_TRUE(rig.intercom("yes"));
  EXPECT_TRUE(rig.sent.empty()) << rig.sent.front().text;
  EXPECT_EQ(rig.keys(), (std::vector<std::string>{"delegated-unsupported"}));
  EXPECT_FALSE(exchange_open(*rig.state));
  const auto logged = rig.fields("radio call on the pilot's behalf, by rule");
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_NE(logged[0].find("relay=Unsupported"), std::string::npos) << logged[0];
}

// The pilot's EFB marks the field as uncontrolled: no call, the pilot is told why.
TEST(DelegatedCall, AFieldTheEfbMarksUncontrolledIsNotCalled) {
  CallRig rig;
  rig.controller->set_efb_link_share(std::make_shared<UncontrolledShare>("SADF"));
  EXPECT_TRUE(rig.intercom("ask ground for taxi"));
  EXPECT_TRUE(rig.sent.empty());
  ASSERT_EQ(rig.keys(), (std::vector<std::string>{"delegated-efb-uncontrolled"}));
  EXPECT_NE(rig.said[0].find("San Fernando"), std::string::npos) << rig.said[0];
  EXPECT_FALSE(exchange_open(*rig.state));
}

// A position report over the field has no figures to give: the instructor
// offers the calls the stage expects instead, and the pilot's "the first
// one" makes the first of them.
TEST(DelegatedCall, APositionReportWithoutFiguresOffersTheStagesCalls) {
  CallRig rig(120'700, "LVABC", false);
  EXPECT_TRUE(rig.intercom("report our position to the tower"));
  EXPECT_TRUE(rig.sent.empty()) << rig.sent.front().text;
  ASSERT_EQ(rig.said.size(), 1U);
  EXPECT_TRUE(rig.said[0].starts_with("delegated-which")) << rig.said[0];
  const auto offered = rig.state->delegated.offer.peek();
  ASSERT_TRUE(offered);
  const auto* which = std::get_if<offer::WhichCall>(&offered->choice);
  ASSERT_NE(which, nullptr);
  ASSERT_FALSE(which->kinds.empty());
  EXPECT_NE(which->kinds.front(), DelegatedKind::PositionReport);
  rig.answers = {heard_message("readback-correct")};
  EXPECT_TRUE(rig.intercom("the first one"));
  EXPECT_EQ(rig.sent.size(), 1U) << rig.said.back();
}

// Every call the instructor can make has its words in both languages.
TEST(DelegatedCall, EveryCallRendersInEnglishAndSpanish) {
  constexpr std::array<std::string_view, 28> kTemplates = {
      "pilot-radio-check", "pilot-startup-request", "pilot-taxi-request", "pilot-ready-departure",
      "pilot-inbound-request", "pilot-downwind-call", "pilot-final-call", "pilot-traffic-request",
      "pilot-qnh-request", "pilot-wind-request", "pilot-clearance-request", "pilot-touch-and-go-request",
      "pilot-level-request", "pilot-vacated-report", "pilot-crossing-request", "pilot-zone-transit-request",
      "pilot-position-report", "pilot-flight-plan-close", "pilot-approach-request", "pilot-pushback-request",
      "pilot-deicing-request", "pilot-squawk-request", "pilot-frequency-change-request", "pilot-entry-request",
      "pilot-cancel-request", "pilot-say-again", "pilot-wilco", "pilot-roger"};
  for (const bool spanish : {false, true}) {
    CallRig rig(121'650, "LVABC", false, spanish);
    const auto situation = responder::aerodrome_situation(*rig.controller);
    ASSERT_TRUE(situation);
    RenderServices services;
    services.catalog = rig.catalog.get();
    services.spanish = spanish;
    for (std::size_t k = 0; k < kTemplates.size(); ++k) {
      // A level and a crossing are called only with their details.
      DelegatedRequest request;
      request.kind = static_cast<DelegatedKind>(k);
      request.altitude_ft = 3500;
      request.runway = "05";
      const auto slots = responder::radio_call::render_delegated_call(
          request, *situation, "", spanish ? phraseology::Language::Spanish : phraseology::Language::English);
      const auto text = pipeline::render_phrase(services, std::string(kTemplates[k]), slots, spanish);
      EXPECT_TRUE(text) << kTemplates[k] << (spanish ? " es: " : " en: ") << (text ? "" : text.error());
    }
  }
}

}  // namespace
}  // namespace avrel::core::instructor
