// Radio ownership, the push-to-talk commands, the injector and the status
// datarefs, each against the fake host.

#include "log_lines.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/injector.hpp>
#include <avrel/plugin/radio_owner.hpp>
#include <avrel/plugin/simdata.hpp>
#include <avrel/plugin/status.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using radio_owner::Ownership;

// A free function, because set_clock takes a plain function pointer; it reaches the host through
// its single shared instance.
std::int64_t host_clock() { return FakeHost::get().now_ns(); }

using testing::count_lines;
using testing::has_line;

// The host and the clock are shared by the whole process, so each test starts with a reset host
// and its virtual time, and hands the clock back at the end. A derived fixture that overrides
// SetUp or TearDown has to call these.
class Radio : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  std::unique_ptr<simdata::SimSampler> sampler = std::make_unique<simdata::SimSampler>();
  radio_owner::RadioOwner owner;

  void SetUp() override {
    host.reset();
    host::set_clock(&host_clock);
  }
  void TearDown() override { host::set_clock(nullptr); }
  // Not part of SetUp, so that a test can first choose another host profile or preset values. The
  // datarefs are resolved before the owner is given the sampler.
  void attach() {
    simdata::resolve_datarefs(*sampler);
    radio_owner::attach_sampler(owner, *sampler);
  }
  // The expected vectors below follow this order: ATIS, then COM1 receive and transmit, then COM2
  // receive and transmit.
  std::vector<int> atc() {
    std::vector<int> v;
    for (const char* n : {"sim/atc/atis_enabled", "sim/atc/com1_rx_override", "sim/atc/com1_tx_override",
                          "sim/atc/com2_rx_override", "sim/atc/com2_tx_override"}) {
      v.push_back(host.get_int(n));
    }
    return v;
  }
};

TEST_F(Radio, SavesOnceAndRestoresTheFirstValuesOnEveryRelease) {
  host.set_int("sim/atc/com2_rx_override", 1);  // atis_enabled is 1 in the full profile
  attach();
  ASSERT_TRUE(radio_owner::engage_overrides(owner));
  // The state went from {1, 0, 0, 1, 0} to all zeros: engaging clears the values that others had
  // set as well as silencing the ATIS.
  EXPECT_EQ(atc(), (std::vector<int>{0, 0, 0, 0, 0}));
  radio_owner::set_tx_override(owner, PttChannel::com1, true);
  radio_owner::set_rx_override(owner, PttChannel::com2, true);
  radio_owner::set_tx_override(owner, PttChannel::interphone, true);  // writes nothing
  EXPECT_EQ(atc(), (std::vector<int>{0, 0, 1, 1, 0}));
  radio_owner::release_overrides(owner);
  EXPECT_EQ(atc(), (std::vector<int>{1, 0, 0, 1, 0}));
  // The second engage must not save again: the release after it brings back the 1 seen at the
  // first engage and not this 0. The log counts at the end say the same, one save against two
  // engages and two releases.
  host.set_int("sim/atc/atis_enabled", 0);  // changed by someone while we were released
  ASSERT_TRUE(radio_owner::engage_overrides(owner));
  radio_owner::release_overrides(owner);
  EXPECT_EQ(atc(), (std::vector<int>{1, 0, 0, 1, 0}));
  radio_owner::set_tx_override(owner, PttChannel::com1, true);  // not engaged: nothing
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 0);
  const auto log = host.log_texts();
  EXPECT_EQ(count_lines(log, "radio: saved original state — atis_enabled=1, com1 rx/tx=0/0, com2 rx/tx=1/0"), 1);
  EXPECT_EQ(count_lines(log, "radio: engaged — native ATIS silenced, rx/tx released"), 2);
  EXPECT_EQ(count_lines(log, "radio: released — every overridden dataref restored to its original value"), 2);
}

TEST_F(Radio, AHostWithoutSimAtcIsNeverTakenOver) {
  // Replaces the full host that SetUp prepared, and has to come before attach, which looks the
  // datarefs up.
  host.reset(fake_xplane::Profile::no_sim_atc);
  attach();
  EXPECT_FALSE(radio_owner::engage_overrides(owner));
  EXPECT_TRUE(has_line(host.log_texts(), "radio: host has no sim/atc datarefs — not taking the radio"));
}

TEST_F(Radio, DetectsNetworkClientsInTableOrder) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> setup;
    Ownership state;
    const char* line;
  };
  // The state depends on more than the plug-in being there. A client whose status dataref still
  // has its initial value is present, one whose status is 1 is active, and one without such a
  // dataref can be no more than present. A disabled client is passed over and the search goes on
  // to the next.
  const Case cases[] = {
      {"none", [](FakeHost&) {}, Ownership::none, "radio: no other radio client detected — we own the radio"},
      {"xPilot offline",
       [](FakeHost& h) {
         h.add_plugin("org.vatsim.xpilot", "xPilot");
         h.define("xpilot/login/status", fake_xplane::Type::Int);
       },
       Ownership::present, "radio: xPilot is running (present) — watching xpilot/login/status to know when it connects"},
      {"xPilot online",
       [](FakeHost& h) {
         h.add_plugin("org.vatsim.xpilot", "xPilot");
         h.define("xpilot/login/status", fake_xplane::Type::Int);
         h.set_int("xpilot/login/status", 1);
       },
       Ownership::active, "radio: xPilot is running (active) — watching xpilot/login/status to know when it connects"},
      {"PilotEdge disabled, XSquawkBox running",
       [](FakeHost& h) {
         h.add_plugin("com.pilotedge.plugin.xplane", "PilotEdge", false);
         h.add_plugin("vatsim.protodev.clients.xsquawkbox", "XSquawkBox");
       },
       Ownership::present,
       "radio: XSquawkBox is running and publishes no connection dataref — we cannot tell whether it is on a "
       "network. Continuing; disable one of us if both talk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.reset();
    c.setup(host);
    // A new watch for each case, so that no client found earlier is carried over.
    radio_owner::NetworkClientWatch watch;
    EXPECT_EQ(radio_owner::detect_network_clients(watch), c.state);
    EXPECT_TRUE(has_line(host.log_texts(), c.line));
  }
  // Reads the log that the last case left behind, so the PilotEdge case has to stay at the end of
  // the table.
  EXPECT_TRUE(has_line(host.log_texts(), "radio: PilotEdge is loaded but disabled — ignoring"));

  host.reset();
  host.add_plugin("org.vatsim.xpilot", "xPilot");
  host.define("xpilot/login/status", fake_xplane::Type::Int);
  radio_owner::NetworkClientWatch watch;
  radio_owner::detect_network_clients(watch);
  EXPECT_STREQ(radio_owner::client_name(watch), "xPilot");
  // A status of 3 counts as connected just as 1 does. Polling uses the client that detection
  // stored in the watch, so detection has to run first.
  host.set_int("xpilot/login/status", 3);
  EXPECT_EQ(radio_owner::poll_network_client(watch), Ownership::active);
  // A value outside the enumeration still gets a printable name.
  EXPECT_STREQ(radio_owner::ownership_name(static_cast<Ownership>(7)), "unknown");
}

struct SinkCall {
  PttChannel channel;
  bool pressed;
  std::uint32_t held_ms;
};
// Global because the sink is a plain function pointer and can carry no state; the fixture empties
// it before the commands are registered.
std::vector<SinkCall> g_calls;
void record_sink(PttChannel c, bool pressed, std::uint32_t held) { g_calls.push_back({c, pressed, held}); }

class Ptt : public Radio {
 protected:
  radio_owner::PttCommands commands;
  void SetUp() override {
    Radio::SetUp();
    g_calls.clear();
    radio_owner::register_ptt_commands(commands, &record_sink);
  }
  // Unregistering reports a release for a channel still held, with its held time, so it comes
  // before the base class takes the clock away. One test has already unregistered by then, so a
  // second call must be harmless.
  void TearDown() override {
    radio_owner::unregister_ptt_commands(commands);
    Radio::TearDown();
  }
};

TEST_F(Ptt, RegistersThreeCommandsThatReportHeldTimeInVirtualTime) {
  EXPECT_EQ(host.command_description("avrelatc/ptt"), "Avrel ATC: push-to-talk on COM1");
  EXPECT_EQ(host.command_description("avrelatc/ptt_com2"), "Avrel ATC: push-to-talk on COM2");
  EXPECT_EQ(host.command_description("avrelatc/interphone"),
            "Avrel ATC: talk to the virtual instructor (intercom)");
  EXPECT_TRUE(has_line(host.log_texts(), "ptt: registered avrelatc/ptt, avrelatc/ptt_com2, avrelatc/interphone"));

  host.command_begin("avrelatc/ptt");
  host.command_continue("avrelatc/ptt");
  host.command_begin("avrelatc/ptt");  // already held: one press only
  // 1.5 s of virtual time, reported below as 1500 ms. The repeated begin above neither adds a
  // press nor restarts the count.
  host.advance_ns(1'500'000'000);
  host.command_end("avrelatc/ptt");
  host.command_begin("avrelatc/interphone");
  // One nanosecond short of a millisecond: held time is cut to whole milliseconds, so this press
  // reports 0.
  host.advance_ns(999'999);
  host.command_end("avrelatc/interphone");
  host.command_end("avrelatc/interphone");  // not held: ignored
  // Two presses and two releases; the continue, the second begin and the second end left no trace.
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_TRUE(g_calls[0].pressed);
  EXPECT_EQ(g_calls[1].held_ms, 1500u);
  EXPECT_EQ(g_calls[2].channel, PttChannel::interphone);
  EXPECT_EQ(g_calls[3].held_ms, 0u);
  EXPECT_EQ(commands.presses, 2u);
}

TEST_F(Ptt, AConflictRefusesPressesAndReleasesHeldChannels) {
  // COM2 is pressed before COM1, yet the forced releases below arrive with COM1 first: they follow
  // the order of the channels and not that of the presses.
  host.command_begin("avrelatc/ptt_com2");
  host.command_begin("avrelatc/ptt");
  EXPECT_TRUE(radio_owner::any_ptt_held(commands));
  host.advance_ns(200'000'000);
  radio_owner::set_conflict(commands, true);
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_FALSE(g_calls[2].pressed);
  EXPECT_EQ(g_calls[2].channel, PttChannel::com1);
  EXPECT_EQ(g_calls[3].channel, PttChannel::com2);
  EXPECT_EQ(g_calls[3].held_ms, 200u);
  EXPECT_FALSE(radio_owner::any_ptt_held(commands));
  // Refused and counted, without reaching the sink. The late end on COM1 is silent too, because
  // the conflict has already released that channel, so the count of calls stays at four.
  host.command_begin("avrelatc/interphone");
  host.command_end("avrelatc/ptt");
  EXPECT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(commands.refused, 1u);
  EXPECT_TRUE(has_line(host.log_texts(),
                       "ptt: ignoring interphone — another radio client is connected and owns the radio"));
  radio_owner::set_conflict(commands, false);
  // Once the conflict is over, a new press goes through again as the fifth call.
  host.command_begin("avrelatc/interphone");
  EXPECT_EQ(g_calls.size(), 5u);
}

TEST_F(Ptt, UnregisteringReleasesWhatIsHeldAndRemovesTheHandlers) {
  host.command_begin("avrelatc/ptt");
  radio_owner::unregister_ptt_commands(commands);
  ASSERT_EQ(g_calls.size(), 2u);
  // The sink hears the release even though the pilot never let go, so no channel is left open when
  // the handlers are removed.
  EXPECT_FALSE(g_calls[1].pressed);
  EXPECT_EQ(host.handler_count("avrelatc/ptt"), 0);
  EXPECT_TRUE(host.has_command("avrelatc/ptt"));  // X-Plane keeps the commands
  EXPECT_TRUE(
      has_line(host.log_texts(), "ptt: unregistered — 1 presses, 0 refused while another client had the radio"));
  host.command_begin("avrelatc/ptt");
  EXPECT_EQ(g_calls.size(), 2u);
}

// ---- injector ----------------------------------------------------------------------

class Injecting : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  // Built anew for each test, because the list also carries state: the resolved datarefs, the
  // saved values and the countdown of the weather trigger.
  injector::Injector inj = injector::build_allow_list();
  void SetUp() override {
    host.reset();
    ASSERT_EQ(inj.entries.size(), 50u);
    EXPECT_EQ(injector::resolve_allow_list(inj), 50u);
    // Drops what resolving may have logged, so that the tests can compare the whole log and not
    // just search it.
    host.clear_log();
  }
  // One name of each kind the tests need: a single integer, an array of 13 floats, and the integer
  // that makes the weather apply at once.
  static constexpr const char* ENGINE = "sim/operation/failures/rel_engfai0";
  static constexpr const char* WIND = "sim/weather/region/wind_speed_msc";
  static constexpr const char* TRIGGER = "sim/weather/region/update_immediately";
};

TEST_F(Injecting, WritesOnlyAllowListedElements) {
  struct Case {
    const char* name;
    int index;
    double value;
    bool written;
    const char* refusal;
  };
  // Index -1 stands for a dataref with a single value, and an array takes 0 to 12. Each form is
  // refused on the other kind, as is 13, one past the end. Names are compared with regard to case.
  const Case cases[] = {
      {ENGINE, -1, 6.0, true, nullptr},
      {ENGINE, -1, 2.5, true, nullptr},
      {ENGINE, -1, -2.5, true, nullptr},
      {ENGINE, 0, 1.0, false, "injector: refused sim/operation/failures/rel_engfai0[0] - no such element"},
      {WIND, 0, 10.0, true, nullptr},
      {WIND, 12, 20.0, true, nullptr},
      {WIND, 13, 1.0, false, "injector: refused sim/weather/region/wind_speed_msc[13] - no such element"},
      {WIND, -1, 1.0, false, "injector: refused sim/weather/region/wind_speed_msc[-1] - no such element"},
      {"sim/operation/failures/REL_ENGFAI0", -1, 1.0, false,
       "injector: refused sim/operation/failures/REL_ENGFAI0 - not on the allow-list"},
      {"sim/flightmodel/position/latitude", -1, 1.0, false,
       "injector: refused sim/flightmodel/position/latitude - not on the allow-list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "[" + std::to_string(c.index) + "]");
    host.clear_log();
    EXPECT_EQ(injector::write_dataref(inj, c.name, c.index, c.value), c.written);
    if (c.refusal != nullptr) {
      EXPECT_EQ(host.log_texts(), std::vector<std::string>{c.refusal});
    }
  }
  // The last write that was let through was -2.5; rounding down would have given -3.
  EXPECT_EQ(host.get_int(ENGINE), -2);  // truncated toward zero
  const auto wind = host.get_floats(WIND);
  EXPECT_EQ(wind[0], 10.0F);
  EXPECT_EQ(wind[12], 20.0F);
  // Of the 13 elements two were written and the other 11 are still zero, so the refused indices
  // touched nothing.
  EXPECT_EQ(std::count(wind.begin(), wind.end(), 0.0F), 11);
}

TEST_F(Injecting, OutOfRangeValuesAreClampedNotUndefined) {
  // Converting a double that does not fit an int is undefined in C++, so the value has to be
  // limited before the cast.
  EXPECT_TRUE(injector::write_dataref(inj, ENGINE, -1, 1e12));
  EXPECT_EQ(host.get_int(ENGINE), INT_MAX);
  EXPECT_TRUE(injector::write_dataref(inj, ENGINE, -1, -1e300));
  EXPECT_EQ(host.get_int(ENGINE), INT_MIN);
  // The same rule for floats: the result is the largest finite float and not infinity.
  EXPECT_TRUE(injector::write_dataref(inj, "sim/aircraft/engine/acf_throtmax_FWD", -1, 1e300));
  EXPECT_EQ(host.get_float("sim/aircraft/engine/acf_throtmax_FWD"), std::numeric_limits<float>::max());
}

TEST_F(Injecting, RefusesWhatDidNotResolve) {
  host.reset(fake_xplane::Profile::missing_names);
  // A second list, because the one from SetUp was resolved against the host before this reset. Two
  // of its 50 names are missing here. They stay on the list, so a write is refused with a reason
  // of its own and not as unlisted.
  injector::Injector thin = injector::build_allow_list();
  EXPECT_EQ(injector::resolve_allow_list(thin), 48u);
  EXPECT_TRUE(has_line(host.log_texts(), "injector: sim/weather/region/wind_speed_msc did not resolve - it will not be written"));
  host.clear_log();
  EXPECT_FALSE(injector::write_dataref(thin, WIND, 0, 1.0));
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"injector: refused sim/weather/region/wind_speed_msc - it did not resolve on this host"});
}

TEST_F(Injecting, RestoresTheValueFromBeforeTheFirstWrite) {
  host.set_int(ENGINE, 3);
  injector::write_dataref(inj, ENGINE, -1, 6.0);
  injector::write_dataref(inj, ENGINE, -1, 7.0);
  EXPECT_TRUE(injector::has_written(inj));
  // The value saved at the first write, 3, comes back, and not the 6 that the second write found.
  // Restoring also forgets the write, so has_written turns false. The last argument is true only
  // for a final restore.
  injector::restore_datarefs(inj, {ENGINE}, false);
  EXPECT_EQ(host.get_int(ENGINE), 3);
  EXPECT_FALSE(injector::has_written(inj));
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"injector: restored 1 datarefs"});
  injector::restore_all(inj, false);  // nothing written: nothing logged
  EXPECT_EQ(host.log_texts().size(), 1u);
}

TEST_F(Injecting, AWeatherRestoreAppliesAtOnceAndPutsTheTriggerBackLater) {
  host.set_floats("sim/weather/region/cloud_base_msl_m", {500, 600, 700});
  injector::write_dataref(inj, "sim/operation/failures/rel_pitot", -1, 6.0);
  injector::write_dataref(inj, "sim/weather/region/cloud_base_msl_m", 1, 2000.0);
  injector::restore_all(inj, false);
  // One element was written, but the comparison covers the whole array, so its neighbours must
  // come through unchanged.
  EXPECT_EQ(host.get_floats("sim/weather/region/cloud_base_msl_m"), (std::vector<float>{500, 600, 700}));
  EXPECT_EQ(host.get_int("sim/operation/failures/rel_pitot"), 0);
  // Restoring weather raises the trigger by itself. It is not among the two datarefs that the log
  // line counts.
  EXPECT_EQ(host.get_int(TRIGGER), 1);
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"injector: restored 2 datarefs"});
  // The countdown starts at 2, and the trigger must still read 1 before each of the three ticks;
  // only the third puts it back to 0.
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(host.get_int(TRIGGER), 1) << "before run " << run;
    injector::tick_weather_trigger(inj);
  }
  EXPECT_EQ(host.get_int(TRIGGER), 0);
  EXPECT_FALSE(injector::has_written(inj));

  // Naming only a failure leaves the trigger alone.
  const auto trigger_writes = host.write_count(TRIGGER);
  // Writes are counted here because the value would not tell: a trigger raised and put back reads
  // 0 as well.
  injector::write_dataref(inj, "sim/operation/failures/rel_pitot", -1, 6.0);
  injector::restore_datarefs(inj, {"sim/operation/failures/rel_pitot"}, false);
  EXPECT_EQ(host.write_count(TRIGGER), trigger_writes);
}

TEST_F(Injecting, AFinalRestorePutsAPendingTriggerBackAtOnce) {
  injector::write_dataref(inj, WIND, 3, 9.0);
  injector::restore_all(inj, false);
  // A restore is still pending. The final one below finds no written value left, yet must finish
  // this at once, since no more ticks may follow; -1 means that nothing is pending.
  EXPECT_EQ(inj.countdown, 2);
  injector::restore_all(inj, true);
  EXPECT_EQ(host.get_int(TRIGGER), 0);
  EXPECT_EQ(inj.countdown, -1);
}

TEST_F(Injecting, TheCoreMayWriteTheTriggerItself) {
  injector::write_dataref(inj, TRIGGER, -1, 1.0);
  EXPECT_EQ(host.get_int(TRIGGER), 1);
  // Restored like any other entry: it reads 0 straight away, with no tick needed, so naming the
  // trigger itself does not raise it again.
  injector::restore_datarefs(inj, {TRIGGER}, false);
  EXPECT_EQ(host.get_int(TRIGGER), 0);
}

// ---- status datarefs -----------------------------------------------------------------

TEST(StatusDatarefs, VersionReaderCopiesWithinItsNineBytes) {
  struct Case {
    int offset, max;
    const char* expected;
  };
  // The text "2.41 beta" has nine bytes, so offset 5 gives "beta", 8 gives "a" and 9 gives
  // nothing. Negative offsets down to INT_MIN, and a maximum of zero or less, copy nothing.
  for (const Case& c : {Case{0, 4, "2.41"}, Case{5, 10, "beta"}, Case{0, 64, "2.41 beta"}, Case{9, 4, ""},
                        Case{8, 4, "a"}, Case{-1, 4, ""}, Case{-100000, 4, ""}, Case{INT_MIN, 4, ""},
                        Case{0, 0, ""}, Case{0, -5, ""}}) {
    // Smaller than the 64 asked for in one case: the reader has to stop at the end of the version
    // and not rely on the maximum. The zeros play no part in the comparison, which uses the
    // returned length.
    char out[16] = {};
    const int n = status::read_version(nullptr, out, c.offset, c.max);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(std::max(n, 0))), c.expected) << c.offset << "," << c.max;
  }
  // A null buffer asks for the size alone, as X-Plane's data accessors do. Below, a null reference
  // reads as zero and is not followed.
  EXPECT_EQ(status::read_version(nullptr, nullptr, 0, 0), 9);
  EXPECT_EQ(status::read_int(nullptr), 0);
  EXPECT_EQ(status::read_float(nullptr), 0.0F);
}

TEST(StatusDatarefs, PublishesTenAndAnnouncesThemToTheBrowsers) {
  auto& host = FakeHost::get();
  host.reset();
  host.add_plugin("xplanesdk.examples.DataRefEditor", "DataRefEditor");
  host.add_plugin(status::DATAREFTOOL_SIGNATURE, "DataRefTool");
  // A name that is already taken costs a warning for that one dataref; the others are still
  // published.
  host.claim_dataref("avrelatc/status/ptt");  // another plug-in got there first
  status::StatusValues values;
  simdata::publish_status_datarefs(values);
  EXPECT_TRUE(has_line(host.log_texts(), "WARNING: could not publish avrelatc/status/ptt"));
  EXPECT_TRUE(has_line(host.log_texts(), "published 10 status datarefs under avrelatc/"));
  EXPECT_EQ(host.messages_to("xplanesdk.examples.DataRefEditor").size(), 9u);
  const auto tool = host.messages_to(status::DATAREFTOOL_SIGNATURE);
  ASSERT_EQ(tool.size(), 9u);
  EXPECT_EQ(tool.front().message, 0x01000000);
  EXPECT_EQ(tool.front().text, "avrelatc/status/sidecar_connected");
  EXPECT_EQ(tool.back().text, "avrelatc/version");
  EXPECT_EQ(host.get_int("avrelatc/status/protocol_version"), 24);
  EXPECT_FALSE(host.is_writable("avrelatc/status/protocol_version"));
  // Changed after publishing and seen by the host at once: the datarefs read this object and keep
  // no copy. It therefore has to outlive them, and they are unpublished before it goes out of
  // scope.
  values.frame_ms = 0.125F;
  EXPECT_EQ(host.get_float("avrelatc/status/frame_ms"), 0.125F);
  EXPECT_EQ(host.bytes_size("avrelatc/version"), 9);
  simdata::unpublish_status_datarefs(values);
  EXPECT_FALSE(host.has_dataref("avrelatc/status/protocol_version"));
  EXPECT_FALSE(host.has_dataref("avrelatc/version"));
}

}  // namespace
}  // namespace avrel::plugin
