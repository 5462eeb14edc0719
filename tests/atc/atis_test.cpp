// The recorded ATIS's rules: tuned lists, the look-up schedule, the stations
// prepared ahead, the broadcast decision and the sentences of a text.
#include <avrel/atc/atis.hpp>

#include <avrel/atc/station.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <cmath>

namespace avrel::atc::atis {
namespace {

// Radio values arrive in hertz and leave in whole kilohertz with the rest cut off, so 127600999
// becomes 127600, and 999 becomes zero and is dropped. Zero and negative values drop out too. The
// last field tells whether COM2 is heard; while it is false, a valid COM2 frequency is left out of
// the tuned list.
TEST(AtisTuned, RadiosAboveAKilohertzAndCom2OnlyWhenHeard) {
  struct Case {
    const char* what;
    Radios radios;
    std::vector<std::pair<std::uint32_t, std::string>> want;
  };
  const std::vector<Case> cases = {
      {"999 Hz is not tuned", {999, 0, 0, 0, false}, {}},
      {"1000 Hz is one kHz", {1000, 0, 0, 0, false}, {{1, "com1"}}},
      {"COM2 unheard", {127800000, 127600000, 0, 0, false}, {{127800, "com1"}}},
      {"COM1 first, then COM2", {127800000, 127600999, 0, 0, true}, {{127800, "com1"}, {127600, "com2"}}},
      {"only COM2", {0, 127600000, 0, 0, true}, {{127600, "com2"}}},
      {"negative values", {-5, -127600000, 0, 0, true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = tuned_list(c.radios);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].khz, c.want[i].first);
      EXPECT_EQ(got[i].tag, c.want[i].second);
    }
  }
  EXPECT_EQ(standby_list({0, 0, 999, 121900000, false}), (std::vector<std::uint32_t>{121900}));
  const std::vector<TunedEntry> a = {{127800, "com1"}};
  const std::vector<TunedEntry> b = {{127800, "com2"}};
  EXPECT_TRUE(same_tuned(a, a));
  EXPECT_FALSE(same_tuned(a, b));
  EXPECT_FALSE(same_tuned(a, {}));
}

TEST(AtisLookup, DueWhenNeverMovedFiveMilesOrOverAMinute) {
  // 0.1 degree of latitude is 6 nm; 0.08 is 4.8 nm.
  EXPECT_TRUE(lookup_due(std::nullopt, 0, 0, 0, 0));
  // The first argument is the age of the last look-up in seconds, and the two pairs are the
  // positions to compare. Exactly 60 seconds without moving is not yet due; the limit has to be
  // passed, as 60.001 does.
  EXPECT_FALSE(lookup_due(60.0, -34.0, -58.0, -34.0, -58.0));
  EXPECT_TRUE(lookup_due(60.001, -34.0, -58.0, -34.0, -58.0));
  EXPECT_TRUE(lookup_due(1.0, -34.0, -58.0, -34.1, -58.0));
  EXPECT_FALSE(lookup_due(1.0, -34.0, -58.0, -34.08, -58.0));
  // The poles and the 180th meridian are valid positions, so the limits are inclusive. A value
  // that is not a number needs care, as a plain test for being too large or too small is false for
  // it.
  EXPECT_TRUE(position_valid(90.0, -180.0));
  EXPECT_FALSE(position_valid(90.001, 0.0));
  EXPECT_FALSE(position_valid(0.0, std::nan("")));
  EXPECT_FALSE(position_valid(0.0, 180.5));
}

// The elapsed time is cut to whole seconds before the strict comparison: 9.999 counts as 9, which
// is not more than 9, while 10.0 counts as 10. A time that is not a number counts as not over the
// limit.
TEST(AtisLookup, WholeSecondsCount) {
  EXPECT_FALSE(more_than_whole_seconds(9.999, 9));
  EXPECT_TRUE(more_than_whole_seconds(10.0, 9));
  EXPECT_FALSE(more_than_whole_seconds(29.9, 29));
  EXPECT_TRUE(more_than_whole_seconds(30.0, 29));
  EXPECT_FALSE(more_than_whole_seconds(std::nan(""), 0));
}

// Stations along a meridian: 0.1 degree of latitude is 6 nm.
AtisStation at(std::string name, double lat, std::vector<std::uint32_t> khz) {
  AtisStation s;
  s.name = std::move(name);
  s.lat = lat;
  s.lon = -58.0;
  s.frequencies_khz = std::move(khz);
  return s;
}

TEST(AtisWanted, TunedAndStandbyStationsThenTheNearestAtMostThree) {
  const std::vector<AtisStation> stations = {at("FAR", -35.1, {127800}),  // 66 nm: beyond reception
                                             at("B", -34.5, {127600}),    // 30 nm
                                             at("A", -34.2, {127800}),    // 12 nm
                                             at("N", -34.05, {118100}),   // 3 nm, the nearest
                                             at("C", -34.6, {124000}),
                                             at("D", -34.7, {125000})};
  const std::vector<TunedEntry> tuned = {{127800, "com1"}};
  const std::vector<std::uint32_t> standby = {127600};
  // From -34.0 the tuned channel reaches A at 12 nm and the standby channel reaches B at 30 nm. N,
  // at 3 nm, matches no channel and is added as the nearest, after the stations on frequency even
  // though it is closer.
  EXPECT_EQ(wanted_idents(stations, tuned, standby, -34.0, -58.0), (std::vector<std::string>{"A", "B", "N"}));
  EXPECT_EQ(wanted_idents(stations, {}, {}, -34.0, -58.0), (std::vector<std::string>{"N"}));
  const std::vector<std::uint32_t> many = {127600, 124000, 125000};
  // With four stations on frequency the order is A 12, B 30, C 36 and D 42 nm. The cut to three
  // drops D and also leaves no room for the nearest, N.
  EXPECT_EQ(wanted_idents(stations, tuned, many, -34.0, -58.0), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(wanted_idents(stations, tuned, standby, 10.0, -58.0).empty());
}

// The wanted list as its rule reads, distance by distance: the oracle the
// per-list shortcut (chords and cached channels) must agree with.
std::vector<std::string> wanted_by_distance(const std::vector<AtisStation>& stations,
                                            const std::vector<TunedEntry>& tuned,
                                            const std::vector<std::uint32_t>& standby, double lat, double lon) {
  std::vector<std::pair<double, std::string>> heard;
  std::optional<std::pair<double, std::string>> nearest;
  for (const auto& s : stations) {
    const double d = navdata::distance_nm(lat, lon, s.lat, s.lon);
    // The finite test must stand on its own, since a distance that is not a number compares false
    // with the limit and would otherwise pass as in range. A station exactly at the limit is kept.
    if (!std::isfinite(d) || d > RECEPTION_NM) continue;
    // Strictly less keeps the earlier of two stations at equal distance, which is the tie rule the
    // shortcut has to reproduce.
    if (!nearest || d < nearest->first) nearest.emplace(d, s.name);
    bool on = false;
    for (const auto f : s.frequencies_khz) {
      for (const auto& t : tuned) on = on || station::frequencies_match(t.khz, f);
      for (const auto k : standby) on = on || station::frequencies_match(k, f);
    }
    if (on) heard.emplace_back(d, s.name);
  }
  // The sort looks at distance alone and is stable, so stations at the same distance stay in list
  // order; comparing whole pairs would order them by name instead.
  std::stable_sort(heard.begin(), heard.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& h : heard) out.push_back(h.second);
  if (nearest && std::find(out.begin(), out.end(), nearest->second) == out.end()) out.push_back(nearest->second);
  if (out.size() > WANTED_MAX) out.resize(WANTED_MAX);
  return out;
}

// The step's search over the kept points against the full search: the same
// station, distance, frequency and receiver.
void expect_same_on_frequency(const std::vector<AtisStation>& stations, const std::vector<TunedEntry>& tuned,
                              double lat, double lon, const StationPoints& points) {
  const auto want = station::atis_on_frequency(stations, tuned, lat, lon);
  const auto got = on_frequency(stations, tuned, lat, lon, points);
  // An assertion here leaves this helper and not the calling test, so the remaining cases still
  // run. It also guards the dereferences below, together with the return when both searches found
  // nothing.
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->station, want->station);
  EXPECT_EQ(got->distance_nm, want->distance_nm);
  EXPECT_EQ(got->khz, want->khz);
  EXPECT_EQ(got->tag, want->tag);
}

TEST(AtisWanted, TheShortcutAgreesWithTheDistancesOnTiesRangeEdgesAndOddCoordinates) {
  const double lat = 40.64;
  const double lon = -73.78;
  // One degree of latitude is 60.04 nm: the edge of reception lies just inside it.
  const double edge = RECEPTION_NM / 60.0405;
  struct Case {
    const char* what;
    std::vector<AtisStation> stations;
  };
  auto st = [](std::string name, double la, double lo, std::vector<std::uint32_t> khz) {
    AtisStation s;
    s.name = std::move(name);
    s.lat = la;
    s.lon = lo;
    s.frequencies_khz = std::move(khz);
    return s;
  };
  // The expected lists are not written out; the oracle supplies them. In the last case SAME1 and
  // SAME2 lie about 12 nm off and FARSAME about 30 nm, so with 127800 tuned the answer is SAME1,
  // SAME2, FARSAME, with the tie kept in list order.
  const std::vector<Case> cases = {
      {"two stations at the same spot: the earlier is the nearest",
       {st("FAR", lat + 0.5, lon, {118000}), st("TIE1", lat + 0.01, lon, {118025}),
        st("TIE2", lat + 0.01, lon, {118050})}},
      {"mirror images either side of the aircraft",
       {st("EAST", lat, lon + 0.02, {118000}), st("WEST", lat, lon - 0.02, {118025})}},
      {"either side of the reception edge",
       {st("IN", lat + edge * 0.999999, lon, {127800}), st("OUT", lat + edge * 1.000001, lon, {127600})}},
      {"right on top of the aircraft, and a millimetre off",
       {st("HERE", lat, lon, {127800}), st("MM", lat + 1e-8, lon, {118000})}},
      {"coordinates outside the plain range and not numbers",
       {st("LON190", lat, lon + 360.01, {127800}), st("NAN", std::nan(""), lon, {127800}),
        st("LAT95", 95.0, lon, {127800}), st("NEAR", lat + 0.3, lon, {118000})}},
      {"a zero frequency and an 8.33 kHz channel",
       {st("ZERO", lat + 0.1, lon, {0}), st("833", lat + 0.2, lon, {127805}), st("N", lat + 0.4, lon, {})}},
      {"one channel at one spot twice, and farther on it",
       {st("FARSAME", lat + 0.5, lon, {127800}), st("SAME1", lat - 0.2, lon, {118000, 127800}),
        st("SAME2", lat - 0.2, lon, {127800})}},
  };
  // COM1 alone, and COM1 on a channel some lists lack with COM2 behind it.
  const std::vector<std::vector<TunedEntry>> tunings = {
      {{127800, "com1"}}, {{118100, "com1"}, {127800, "com2"}}, {{118000, "com1"}, {127800, "com2"}}, {}};
  const std::vector<TunedEntry> tuned = {{127800, "com1"}};
  const std::vector<std::uint32_t> standby = {118025};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wanted_idents(c.stations, tuned, standby, lat, lon),
              wanted_by_distance(c.stations, tuned, standby, lat, lon));
    EXPECT_EQ(wanted_idents(c.stations, {}, {}, lat, lon), wanted_by_distance(c.stations, {}, {}, lat, lon));
    const auto points = station_points(c.stations);
    for (const auto& t : tunings) {
      expect_same_on_frequency(c.stations, t, lat, lon, points);
      // An empty set of points does not fit the list, and it must not change the answer: the
      // result is held to the full search all the same.
      expect_same_on_frequency(c.stations, t, lat, lon, StationPoints{});  // points of another list
    }
  }
  // A crowd around the aircraft, in no order, against the same oracle at many positions.
  std::vector<AtisStation> crowd;
  std::uint64_t x = 12345;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2 to the 53rd give a value from 0 up to but not including 1,
    // which a double holds exactly. The unsigned multiplication above wraps by definition.
    return static_cast<double>(x >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 300; ++i) {
    // Stations spread up to 1.2 degrees of latitude, about 72 nm, either way, so some can fall
    // beyond reception. The channel is 118000 plus 0 to 399 steps of 25, at most 127975 kHz.
    crowd.push_back(st("S" + std::to_string(i), lat + (next() - 0.5) * 2.4, lon + (next() - 0.5) * 3.0,
                       {118000U + static_cast<std::uint32_t>(next() * 400) * 25U}));
  }
  crowd.push_back(crowd[17]);  // a duplicate: the earlier one stays the nearest
  crowd.back().name = "DUP";
  const auto points = station_points(crowd);
  for (int p = 0; p < 40; ++p) {
    const double plat = lat + (next() - 0.5) * 2.0;
    const double plon = lon + (next() - 0.5) * 2.0;
    // The channels are borrowed from stations in the crowd so that there is something to match.
    // The largest indexes, 39 * 7 = 273 and 39 * 5 + 1 = 196, stay inside its 301 entries.
    const std::vector<TunedEntry> on = {{crowd[static_cast<std::size_t>(p) * 7].frequencies_khz[0], "com1"}};
    const std::vector<std::uint32_t> by = {crowd[static_cast<std::size_t>(p) * 5 + 1].frequencies_khz[0]};
    EXPECT_EQ(wanted_idents(crowd, on, by, plat, plon, points), wanted_by_distance(crowd, on, by, plat, plon));
    expect_same_on_frequency(crowd, {{by[0], "com1"}, {on[0].khz, "com2"}}, plat, plon, points);
  }
}

TEST(AtisWanted, NearestMatchingAnywhereForTheSilentLine) {
  const std::vector<AtisStation> stations = {at("FAR", -35.02, {127800}), at("FARTHER", -35.5, {127800}),
                                             at("TIE", -35.02, {127800})};
  // This search has no reception limit: FAR at 1.02 degrees, or 61.2 nm, is returned. TIE lies at
  // the same spot and loses for being later in the list.
  const auto got = nearest_matching(stations, 127800, -34.0, -58.0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->station->name, "FAR");
  EXPECT_NEAR(got->distance_nm, 61.2, 0.1);
  EXPECT_FALSE(nearest_matching(stations, 118100, -34.0, -58.0));
  // The same list finds nothing on frequency: beyond 60 nm.
  const std::vector<TunedEntry> tuned = {{127800, "com1"}};
  EXPECT_FALSE(station::atis_on_frequency(stations, tuned, -34.0, -58.0));
}

TEST(AtisBroadcastDecision, Table) {
  const Heard a{"SAEZ", "com1"};
  const Heard a2{"SAEZ", "com2"};
  const Heard b{"SABE", "com1"};
  struct Case {
    const char* what;
    std::optional<Heard> found;
    std::optional<OnAir> on_air;
    std::optional<Heard> candidate;
    std::optional<Heard> released;
    bool stale;
    BroadcastAction action;
    bool new_generation;
  };
  // A refresh of the station already on air restarts without a new generation, and so does a
  // change of session; a different station or receiver, or a stop, opens a new one. A station that
  // failed is retried once the data is stale, while a different station starts at once.
  const std::vector<Case> cases = {
      {"idle and nothing found", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
       BroadcastAction::Keep, false},
      {"on air, nothing found", std::nullopt, OnAir{a, 1, 'A'}, std::nullopt, std::nullopt, true,
       BroadcastAction::Stop, true},
      {"pending, nothing found", std::nullopt, std::nullopt, a, std::nullopt, false, BroadcastAction::Stop, true},
      {"idle, a station found", a, std::nullopt, std::nullopt, std::nullopt, true, BroadcastAction::Start, true},
      {"idle, found fresh", a, std::nullopt, std::nullopt, std::nullopt, false, BroadcastAction::Start, true},
      {"already the candidate", a, std::nullopt, a, std::nullopt, true, BroadcastAction::Keep, false},
      {"on air, fresh", a, OnAir{a, 1, 'A'}, std::nullopt, std::nullopt, false, BroadcastAction::Keep, false},
      {"on air, refresh when stale", a, OnAir{a, 1, 'A'}, std::nullopt, std::nullopt, true,
       BroadcastAction::Start, false},
      {"a new plug-in session", a, OnAir{a, 0, 'A'}, std::nullopt, std::nullopt, false, BroadcastAction::Start,
       false},
      {"the other radio", a2, OnAir{a, 1, 'A'}, std::nullopt, std::nullopt, false, BroadcastAction::Start, true},
      {"another station while one is pending", b, OnAir{a, 1, 'A'}, a, std::nullopt, false,
       BroadcastAction::Start, true},
      {"failed early, fresh: wait", a, std::nullopt, std::nullopt, a, false, BroadcastAction::Keep, false},
      {"failed early, stale: again", a, std::nullopt, std::nullopt, a, true, BroadcastAction::Start, true},
      {"another station failed: start", b, std::nullopt, std::nullopt, a, false, BroadcastAction::Start, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The view points at the optionals of the case instead of copying them, so the case must
    // outlive it. The final 1 is the present session; the row with 0 in its on-air entry therefore
    // counts as another session.
    const BroadcastView view{c.found, &c.on_air, &c.candidate, &c.released, c.stale, 1};
    const auto got = decide_broadcast(view);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.new_generation, c.new_generation);
  }
}

TEST(AtisSentences, Table) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V want;
  };
  // A sentence ends at a full stop followed by space, so the stop inside 29.92 does not split and
  // the run of stops in "Wait..." stays in one piece. The no-break space counts as space,
  // surrounding space is trimmed, and text left without a stop is still returned.
  const std::vector<Case> cases = {
      {"", {}},
      {"  \t ", {}},
      {"One sentence.", {"One sentence."}},
      {"First. Second", {"First.", "Second"}},
      {"  First.  Second.  ", {"First.", "Second."}},
      {"Altimeter 29.92 inches. Runway one.", {"Altimeter 29.92 inches.", "Runway one."}},
      {"A.\nB.\u00a0C.", {"A.", "B.", "C."}},
      {"Wait... then.", {"Wait...", "then."}},
      {"No stop at the end", {"No stop at the end"}},
      {"Ends on a stop.", {"Ends on a stop."}},
      {"Aeroparque información Alfa. Pista uno tres.", {"Aeroparque información Alfa.", "Pista uno tres."}},
      {". . x", {".", ".", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_sentences(c.text), c.want);
  }
}

}  // namespace
}  // namespace avrel::atc::atis
