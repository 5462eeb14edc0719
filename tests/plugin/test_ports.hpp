/*
 * Implements the plug-in's link, sidecar, audio and UI ports in memory, with no process, socket or
 * sound behind them. Public fields serve both ways: a test sets some to script the answers, and
 * the overrides append to others for the test to read afterwards. Nothing moves by itself, so a
 * test must change the connection state or the playing flag to imitate progress. The link and
 * audio classes can write to one shared journal, which shows the order of calls across the two
 * ports. No lock guards the fields.
 */
#pragma once
// Recording stand-ins for the services around the plug-in's spine, so tests see
// what the spine hands the link (states, plans, push-to-talk events), what it
// asks of radio audio and the windows, and can script their answers.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/ports.hpp>
#include <avrel/plugin/state_encoding.hpp>

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace avrel::plugin::testing {

class RecordingLink final : public LinkPort {
 public:
  ConnectionState connection = ConnectionState::idle;
  bool accept_events = true;
  bool accept_plans = true;
  bool update = false;
  std::vector<PttEvent> events;
  std::vector<simdata::NavigatorPlanRecord> plans;
  std::uint64_t states = 0;
  std::vector<std::uint8_t> last_frame;
  std::vector<SimWorkItem> work;
  // One entry is used up per offered state; once the queue is empty, offering a state costs no
  // time.
  std::deque<std::int64_t> frame_costs_ns;  // virtual time each offered state costs
  // Not owned, and null turns journalling off. Point it at the same vector as the audio port's
  // journal to compare the order of their calls.
  std::vector<std::string>* journal = nullptr;
  bool started = false;
  bool spanish = false;
  int stops = 0;
  std::vector<std::string> tokens;  // of every start

  // Leaves the connection state alone, so the test decides when the link comes up or fails. As
  // each start appends its token, the size of the list is also the number of starts.
  void start(const std::string&, const std::string& token, int, int) override {
    started = true;
    tokens.push_back(token);
  }
  bool stop() override {
    started = false;
    ++stops;
    return false;
  }
  bool language_spanish() const override { return spanish; }

  // What the panel and the notices read, and what they queue.
  std::map<std::string, std::string> settings;
  std::map<std::string, std::vector<std::string>> options;
  StatusSnapshot status;
  bool offer_readable = true;
  std::vector<ActivityLine> activity;
  std::vector<std::string> queued;  // "set key=value" or "command text"
  StatusSnapshot core_status() const override { return status; }
  // On false, the caller's snapshot is left untouched.
  bool update_offer(StatusSnapshot& out) const override {
    if (!offer_readable) return false;
    out = status;
    return true;
  }
  std::string setting_value(std::string_view key, std::string_view fallback) const override {
    auto it = settings.find(std::string(key));
    return it != settings.end() ? it->second : std::string(fallback);
  }
  // Steps through the scripted options and wraps round: with three options and the last one
  // current, (2 + 1) % 3 gives index 0. A current value that is not listed yields the first
  // option, and a key without options keeps its current value. Nothing is stored here.
  std::string next_setting_value(std::string_view key, std::string_view current) const override {
    auto it = options.find(std::string(key));
    if (it == options.end() || it->second.empty()) return std::string(current);
    const auto& v = it->second;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == current) return v[(i + 1) % v.size()];
    }
    return v.front();
  }
  std::vector<ActivityLine> activity_lines() const override { return activity; }
  // Queuing does not touch the settings map, so setting_value keeps its old answer until the test
  // changes the map.
  bool queue_set_setting(std::string_view key, std::string_view value) override {
    if (connection != ConnectionState::connected) return false;
    queued.push_back("set " + std::string(key) + "=" + std::string(value));
    return true;
  }
  bool queue_instructor_command(std::string_view command) override {
    if (connection != ConnectionState::connected) return false;
    queued.push_back("command " + std::string(command));
    return true;
  }

  // Radio audio hand-offs, scripted.
  std::vector<ReceivedTransmission> transmissions;
  std::optional<AtisRecording> atis;
  bool transmissions_ready() const override { return !transmissions.empty(); }
  std::vector<ReceivedTransmission> take_transmissions() override { return std::exchange(transmissions, {}); }
  bool atis_changed() const override { return atis.has_value(); }
  // Call only while atis_changed() is true, since the optional is dereferenced unchecked. The
  // reset is needed because moving the value out leaves the optional engaged, and the same change
  // would be reported again.
  AtisRecording take_atis_recording() override {
    AtisRecording r = std::move(*atis);
    atis.reset();
    return r;
  }
  ConnectionState state() const override { return connection; }
  // Keeps only the newest encoded frame but counts them all. Advancing the fake host's clock
  // inside the call makes the time pass while the caller is still running: costs of 5 and 7 delay
  // the first two calls, and the third is free.
  bool offer_state(const simdata::SimSample& s, std::string_view icao, std::string_view tail) override {
    ++states;
    last_frame = ipc::encode_state(s, icao, tail);
    if (!frame_costs_ns.empty()) {
      fake_xplane::FakeHost::get().advance_ns(frame_costs_ns.front());
      frame_costs_ns.pop_front();
    }
    return true;
  }
  bool offer_plan(const simdata::NavigatorPlanRecord& plan) override {
    if (!accept_plans) return false;
    plans.push_back(plan);
    return true;
  }
  bool queue_ptt(const PttEvent& e) override {
    // Written before the acceptance check, so a refused event still appears in the journal but not
    // in events.
    if (journal != nullptr) journal->push_back(e.pressed ? "queue press" : "queue release");
    if (!accept_events) return false;
    events.push_back(e);
    return true;
  }
  // Appends to what the caller already holds, then clears the script so each item is delivered
  // once.
  bool take_sim_work(std::vector<SimWorkItem>& out) override {
    if (work.empty()) return false;
    out.insert(out.end(), work.begin(), work.end());
    work.clear();
    return true;
  }
  bool update_available() const override { return update; }
  bool visual_debug() const override { return false; }
  std::string core_version() const override { return connection == ConnectionState::connected ? "2.41.0-beta" : ""; }
  std::string error;  // while failed
  std::string last_error() const override { return connection == ConnectionState::failed ? error : ""; }
  std::uint64_t dropped_samples() const override { return 0; }
  std::uint64_t dropped_events() const override { return 0; }
};

class ReadySidecar final : public SidecarPort {
 public:
  bool launch_ok = true;
  bool launched = false;
  // The assignment is also the result, so a refused launch or relaunch leaves running() false even
  // if it was true before.
  bool launch() override { return launched = launch_ok; }
  bool relaunch() override { return launched = launch_ok; }
  std::string last_error() const override { return "no program was found"; }
  bool running() const override { return launched; }
  std::string socket_path() const override { return "/tmp/avrel.sock"; }
  // The same 64 characters on every launch, so this class cannot show a token changing between
  // launches.
  std::string token() const override { return std::string(64, 'a'); }
  void stop(bool) override { launched = false; }
};

class RecordingAudio final : public RadioAudioPort {
 public:
  bool playing = false;
  std::vector<PttChannel> tuning;
  std::vector<std::string>* journal = nullptr;
  bool init() override { return true; }
  void play_received(LinkPort&, StartedFn) override {}
  void take_atis_change(LinkPort&, bool) override {}
  bool any_playing() const override { return playing; }
  // Journalled even when nothing was playing.
  void stop_playing() override {
    if (journal != nullptr) journal->push_back("stop playing");
    playing = false;
  }
  bool atis_playing() const override { return false; }
  void stop_atis() override {}
  void play_tuning_noise(PttChannel c) override { tuning.push_back(c); }
  std::vector<std::string> banks;  // "unloading 1", "loaded 1"
  void bank_unloading(int bank) override { banks.push_back("unloading " + std::to_string(bank)); }
  void bank_loaded(int bank) override { banks.push_back("loaded " + std::to_string(bank)); }
};

class RecordingUi final : public UiPort {
 public:
  std::vector<int> panels;
  int notices = 0;
  std::vector<std::string> voice;  // "show <kind> <es|en> <count>" or "hide"
  void show_panel(int tab) override { panels.push_back(tab); }
  void set_overlay_visible(bool) override {}
  bool show_update_notice() override {
    ++notices;
    return true;
  }
  void open_setup(bool) override {}
  // Kind 2 in Spanish with a count of 3 is recorded as "show 2 es 3".
  void show_voice_notice(int kind, bool spanish, int count) override {
    voice.push_back("show " + std::to_string(kind) + (spanish ? " es " : " en ") + std::to_string(count));
  }
  void hide_voice_notice() override { voice.push_back("hide"); }
  void destroy_voice_notice() override {}
  void destroy_windows() override {}
};

}  // namespace avrel::plugin::testing
