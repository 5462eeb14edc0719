// Station information: frequency matching, the tuned unit and its silences,
// ATIS letters, change lists and slots, and the follow-up machine.
#include <avrel/atc/station.hpp>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace avrel::atc {
namespace {

using navdata::AptFrequency;
using navdata::FrequencyKind;

// A gap of up to 5 kHz passes here (118000 and 118005) and one of 10 fails. Zero stands for no
// frequency and matches nothing, not even another zero. The 4294967295 row guards the arithmetic:
// adding a tolerance to the largest 32-bit value would wrap round and make it differ from itself.
TEST(FrequenciesMatch, EightPointThreeThreeChannelNames) {
  struct Case {
    std::uint32_t a, b;
    bool want;
  };
  for (const Case& c : {Case{118010, 118008, true}, Case{118000, 118005, true}, Case{118000, 118010, false},
                        Case{118000, 118000, true}, Case{0, 0, false}, Case{118000, 0, false},
                        Case{118015, 118017, true}, Case{118020, 118025, true}, Case{121500, 121501, true},
                        Case{4294967295U, 4294967295U, true}}) {
    EXPECT_EQ(station::frequencies_match(c.a, c.b), c.want) << c.a << " " << c.b;
  }
}

TEST(TunedStation, WhoAnswersOnCom1) {
  const navdata::AptAirport a = testing::fixture_aerodrome();
  // A TunedStation holds either the number of a unit that answers or a SilenceReason. The expected
  // numbers are spelled std::uint8_t{...} so that they land in the number alternative with its
  // exact type, since equality also compares which alternative is held.
  struct Case {
    std::uint32_t com1;
    TunedStation want;
  };
  // Both 121500 and an untuned 0 give 255, so a zero dial is not reported as an unpublished
  // frequency. The ATIS row shows that a published frequency can still be silent, and the reason
  // then carries the frequency and its kind.
  for (const Case& c : {Case{118300, std::uint8_t{1}}, Case{121900, std::uint8_t{0}}, Case{121500, std::uint8_t{255}},
                        Case{0, std::uint8_t{255}}, Case{127650, SilenceReason{silence::OtherUnit{127650, FrequencyKind::atis}}},
                        Case{118305, SilenceReason{silence::NotPublished{118305}}}}) {
    EXPECT_EQ(station::tuned_station(a, c.com1, std::nullopt), c.want) << c.com1;
  }
  // The third argument names who says the field is uncontrolled, and it is weighed before the
  // frequency. Even 121500, which gives 255 above, turns into NotControlled once that name is
  // present.
  const TunedStation not_controlled = SilenceReason{silence::NotControlled{"the EFB"}};
  EXPECT_EQ(station::tuned_station(a, 118300, "the EFB"), not_controlled);
  EXPECT_EQ(station::tuned_station(a, 121500, "the EFB"), not_controlled);
  navdata::AptAirport untowered;
  // The tower row at 140000 lies above the VHF airband, so it does not make this a towered field
  // and the answer is still NoTower.
  untowered.frequencies = {{"CTAF", 122800, FrequencyKind::unicom}, {"TWR", 140000, FrequencyKind::tower}};
  const TunedStation self_announce = SilenceReason{silence::NoTower{122800}};
  EXPECT_EQ(station::tuned_station(untowered, 122800, std::nullopt), self_announce);
  const TunedStation silent = SilenceReason{silence::NoTower{std::nullopt}};
  // With no rows at all the reason carries no frequency although COM1 is on 122800. The figure in
  // NoTower therefore comes from the aerodrome's own list and not from the dial.
  EXPECT_EQ(station::tuned_station(navdata::AptAirport{}, 122800, std::nullopt), silent);
}

TEST(TunedStation, TheTowerAnswersOnItsFrequencyWhenACtafSharesIt) {
  // Towered aerodromes often list their CTAF first on the tower's frequency.
  navdata::AptAirport a;
  // Three rows share 118300 and the tower is the last of them. A lookup that stopped at the first
  // match would return a silence for the CTAF or AWOS row, so the tower has to win whatever the
  // row order.
  a.frequencies = {{"CTAF", 118300, FrequencyKind::unicom}, {"AWOS", 118300, FrequencyKind::atis},
                   {"TWR", 118300, FrequencyKind::tower}, {"UNICOM", 122950, FrequencyKind::unicom}};
  EXPECT_EQ(station::tuned_station(a, 118300, std::nullopt), TunedStation{std::uint8_t{1}});
  // On a field with a tower, a unicom frequency of its own is reported as OtherUnit; NoTower is
  // kept for fields without a usable tower row.
  const TunedStation unicom = SilenceReason{silence::OtherUnit{122950, FrequencyKind::unicom}};
  EXPECT_EQ(station::tuned_station(a, 122950, std::nullopt), unicom);
}

TEST(WhyNobodyAnswers, Sentences) {
  const navdata::AptAirport a = testing::fixture_aerodrome();
  struct Case {
    SilenceReason reason;
    std::string_view want;
  };
  // The wording is compared in full, so a change to a sentence must be made here too. Frequencies
  // are held in kHz and spoken of in MHz with three decimals, 122800 becoming 122.800. NoTower has
  // two sentences, chosen by whether it carries a frequency.
  for (const Case& c : {
           Case{silence::NoTower{122800},
                "Testfield has no control tower in the user's apt.dat; 122.800 is a self-announce frequency and nobody "
                "issues clearances on it"},
           Case{silence::NoTower{std::nullopt},
                "Testfield has no control tower and no radio frequency in the user's apt.dat; nobody answers"},
           Case{silence::OtherUnit{127650, FrequencyKind::atis},
                "COM1 127.650 is Testfield's atis frequency, which this aerodrome's controller does not work"},
           Case{silence::NotPublished{118305}, "COM1 118.305 is not a frequency Testfield publishes; nobody here hears it"},
           Case{silence::NotControlled{"the EFB"},
                "Testfield is not a controlled aerodrome according to the EFB, although the user's scenery publishes a "
                "tower; nobody issues clearances there"},
       }) {
    EXPECT_EQ(station::why_nobody_answers(c.reason, a), c.want);
  }
}

// Baseline for the ATIS tests, returned by value so that each case alters its own copy. Several
// figures sit close to a limit on purpose of the cases below: visibility of 6000 m is just over 5
// km, and a 5 kt wind is light.
AtisReport report() {
  AtisReport r;
  r.runway = "36";
  r.wind = AtisWind{360, 5};
  r.visibility_m = 6000;
  r.ceiling_ft = 1200;
  r.temperature_c = 20;
  r.qnh_hpa = 1013;
  return r;
}

TEST(AtisChangeList, OnlyChangesThatMatter) {
  struct Case {
    std::string_view what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // that captured a variable would not convert.
    void (*change)(AtisReport&);
    std::vector<std::string> want;
  };
  // The same swing from 360 to 90 degrees is ignored at 9 kt and listed at 12 kt. An altimeter
  // setting that appears while the QNH stays 1013 is listed as "qnh". The names come in a fixed
  // order, not the order of assignment: the last case sets the ceiling first, yet "gust" leads.
  // The vectors are compared in order, so that sequence matters.
  const std::vector<Case> cases = {
      {"nothing", [](AtisReport&) {}, {}},
      {"light wind veers", [](AtisReport& r) { r.wind = AtisWind{90, 9}; }, {}},
      {"wind picks up and veers", [](AtisReport& r) { r.wind = AtisWind{90, 12}; }, {"wind"}},
      {"visibility stays above 5 km", [](AtisReport& r) { r.visibility_m = 9999; }, {}},
      {"visibility crosses 5 km", [](AtisReport& r) {
         r.visibility_m = 4900;
       }, {"visibility"}},
      {"dew point alone", [](AtisReport& r) { r.dewpoint_c = 3; }, {}},
      {"runway, altimeter and temperature",
       [](AtisReport& r) {
         r.runway = "18";
         r.altimeter = 2992;
         r.temperature_c = 22;
       },
       {"runway", "qnh", "temperature"}},
      {"ceiling and gust", [](AtisReport& r) {
         r.ceiling_ft = 900;
         r.gust_kt = 20;
       }, {"gust", "ceiling"}},
  };
  for (const Case& c : cases) {
    AtisReport changed = report();
    c.change(changed);
    EXPECT_EQ(station::atis_change_list(report(), changed), c.want) << c.what;
  }
  // Exactly 5000 m belongs to the upper side of the limit, so a drop of only 100 m to 4900 counts
  // as a crossing.
  AtisReport with_visibility = report();
  with_visibility.visibility_m = 5000;
  AtisReport below = report();
  below.visibility_m = 4900;
  EXPECT_EQ(station::atis_change_list(with_visibility, below), std::vector<std::string>{"visibility"});
}

TEST(AtisLetter, ChangesLastAMinuteOrTheHourTurns) {
  AtisInformation info;
  info.report = report();
  info.issued_at = 10 * 3600.0;
  info.letter = 'C';
  AtisReport changed = report();
  changed.runway = "18";
  // The call updates info as it goes, so these steps depend on their order. The first sighting at
  // 10:30:00 only starts the clock, 59 seconds later is too soon, and at 10:31:00 the full minute
  // has passed.
  EXPECT_FALSE(station::atis_information_changed(info, changed, 10 * 3600.0 + 30 * 60));
  EXPECT_EQ(info.change_seen_at, 10 * 3600.0 + 30 * 60);
  EXPECT_FALSE(station::atis_information_changed(info, changed, 10 * 3600.0 + 30 * 60 + 59));
  EXPECT_TRUE(station::atis_information_changed(info, changed, 10 * 3600.0 + 31 * 60));
  // Issuing moves the letter on and stores the new report, which becomes the baseline for the next
  // comparison.
  EXPECT_EQ(info.letter, 'D');
  EXPECT_EQ(info.report.runway, "18");
  // A change seen at 10:59:50 goes out at once when the hour turns.
  info.issued_at = 10 * 3600.0;
  // The stored report now has runway 18, so the unmodified report() with runway 36 is itself the
  // change. It has been seen for just 10 seconds when 11:00:00 arrives, and the new hour overrides
  // the one-minute wait.
  info.change_seen_at.reset();
  EXPECT_FALSE(station::atis_information_changed(info, report(), 10 * 3600.0 + 3590));
  EXPECT_TRUE(station::atis_information_changed(info, report(), 11 * 3600.0));
  EXPECT_EQ(info.letter, 'E');
  // A change that goes away clears its first sighting.
  EXPECT_FALSE(station::atis_information_changed(info, changed, 11 * 3600.0 + 10));
  // Going back to the issued report must forget the sighting. If it stayed, a later change would
  // inherit the old time and go out before it had lasted its minute.
  EXPECT_FALSE(station::atis_information_changed(info, report(), 11 * 3600.0 + 20));
  EXPECT_FALSE(info.change_seen_at);
  info.letter = 'Z';
  // The report equals the issued one here, so the turn of the hour alone brings a new letter.
  // After Z the alphabet starts again at A.
  EXPECT_TRUE(station::atis_information_changed(info, report(), 12 * 3600.0));
  EXPECT_EQ(info.letter, 'A');
}

TEST(AtisSlots, PressureFormByLanguageAndRegion) {
  AtisInformation info;
  info.report = report();
  info.report.north_american = true;
  info.report.altimeter.reset();
  info.letter = 'B';
  // North American, no altimeter figure but a QNH: the QNH in English, no read-back.
  auto answer = station::atis_report_answer("N1", "Testfield Tower", info, Language::English);
  EXPECT_EQ(answer.slots.at("qnh"), "QNH one zero one three");
  EXPECT_TRUE(answer.readback.empty());
  EXPECT_EQ(answer.slots.at("letter"), "Bravo");
  // Once the altimeter figure exists, the North American form uses it in place of the QNH, read
  // digit by digit.
  info.report.altimeter = 2992;
  answer = station::atis_report_answer("N1", "Testfield Tower", info, Language::English);
  EXPECT_EQ(answer.slots.at("qnh"), "altimeter two niner niner two");
  // The region flag decides the form, not which figures are present: the altimeter is still 2992,
  // but the read-back expects the QNH, in plain digits instead of spoken words.
  info.report.north_american = false;
  answer = station::atis_report_answer("N1", "Testfield Tower", info, Language::Spanish);
  EXPECT_EQ(answer.readback, (TextMap{{"qnh", "1013"}}));
  // Without a QNH the leftover altimeter setting is not substituted. The slots say which pressure
  // is unavailable and omit "qnh" altogether.
  info.report.qnh_hpa.reset();
  const TextMap slots = station::report_slot_map(info, Language::English);
  EXPECT_EQ(slots.at("pressure_unavailable"), "QNH");
  EXPECT_FALSE(slots.contains("qnh"));
  EXPECT_TRUE(station::has_pressure(slots));
  // A value of blanks does not count as a pressure, while an explicit notice that it is
  // unavailable does, even beside a blank "qnh".
  EXPECT_FALSE(station::has_pressure(TextMap{{"qnh", "  "}}));
  EXPECT_TRUE(station::has_pressure(TextMap{{"qnh", " "}, {"pressure_unavailable", "QNH"}}));
}

TEST(AtisSlots, BroadcastTimeAndTransitionLevel) {
  AtisInformation info;
  info.report = report();
  info.report.transition_level_ft = 3000;
  info.report.approach = "ils";
  info.report.temperature_c = -3;
  // Two whole days plus 10:50:59. Only the time of day is spoken and the seconds are cut, not
  // rounded, which gives 1050 and not 1051.
  info.issued_at = 86400.0 * 2 + 10 * 3600.0 + 50 * 60.0 + 59.0;
  const auto broadcast = station::atis_slots("Testfield", info, Language::English);
  EXPECT_EQ(broadcast.template_id, "atis");
  EXPECT_EQ(broadcast.station, "Testfield ATIS");
  EXPECT_EQ(broadcast.slots.at("time"), "one zero five zero");
  // 3000 ft is spoken as a three-digit level in hundreds of feet, 030, with its leading zero.
  EXPECT_EQ(broadcast.slots.at("transition_level"), "zero three zero");
  EXPECT_EQ(broadcast.slots.at("approach"), "ILS");
  EXPECT_EQ(broadcast.slots.at("temperature"), "minus three");
  // A time before zero is held at 0000 and does not wrap back to 23:59 of the previous day.
  info.issued_at = -5.0;
  EXPECT_EQ(station::atis_slots("Testfield", info, Language::English).slots.at("time"), "zero zero zero zero");
}

TEST(AtisOnFrequency, NearestMatchingStationWithin60Nm) {
  const std::vector<AtisStation> stations = {{"FAR", -35.0, -58.0, {127650}},  // 60 NM south
                                             {"MID", -34.5, -58.0, {127650}},  // 30 NM
                                             {"NEAR", -34.2, -58.0, {127655}},  // 12 NM, same channel
                                             {"OTHER", -34.0, -58.0, {118300}}};
  // The order of the radios comes before distance. OTHER lies at the very position asked about and
  // matches com2, yet NEAR is expected because com1 is listed first; distance only ranks the
  // stations that match the same radio.
  const std::vector<TunedEntry> tuned = {{127650, "com1"}, {118300, "com2"}};
  const auto got = station::atis_on_frequency(stations, tuned, -34.0, -58.0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->station->name, "NEAR");
  EXPECT_EQ(got->tag, "com1");
  const std::vector<TunedEntry> none = {{121000, "com1"}};
  EXPECT_FALSE(station::atis_on_frequency(stations, none, -34.0, -58.0));
}

TEST(ResolveAtisFrequency, FirstSourceWithFrequenciesThenTheOthers) {
  // Source 0 is empty, so source 1 wins, and its 200000 is dropped as out of band. Source 2
  // repeats 122800, which is no disagreement, so only 121700 is reported as further. 121900 and
  // 121905 name one channel and count once.
  const std::vector<FrequencySource> sources = {
      {0, {}}, {1, {122800, 200000}}, {2, {122800, 121700}}, {3, {121900, 121905}}};
  const auto got = station::resolve_atis_frequency(sources);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->source, 1);
  EXPECT_EQ(got->khz, (std::vector<std::uint32_t>{122800}));
  EXPECT_EQ(got->further, (std::vector<SourcedFrequency>{{2, 121700}, {3, 121900}}));
  EXPECT_FALSE(station::resolve_atis_frequency({}));
}

TEST(ResolveAtisFrequency, SourceTable) {
  struct Case {
    const char* what;
    std::vector<FrequencySource> sources;
    std::optional<std::uint8_t> source;
    std::vector<std::uint32_t> khz;
    std::vector<SourcedFrequency> further;
  };
  // When one channel is written two ways the lower figure is kept, even if it comes second: 118105
  // and 118100 give 118100. A 1 kHz difference between sources is agreement. A source whose only
  // figure is out of band counts as empty, so that case has no result.
  const std::vector<Case> cases = {
      {"one 8.33 channel written twice", {{0, {118105, 118100}}, {1, {}}, {2, {}}, {3, {}}}, 0, {118100}, {}},
      {"the simulator wins and the gazetteer disagrees",
       {{0, {127250}}, {1, {}}, {2, {127300}}, {3, {}}}, 0, {127250}, {{2, 127300}}},
      {"agreeing sources say nothing", {{0, {127250}}, {1, {127250}}, {2, {127251}}, {3, {}}}, 0, {127250}, {}},
      {"137.000 is out of band", {{0, {}}, {1, {}}, {2, {137000}}, {3, {}}}, std::nullopt, {}, {}},
      {"only the EFB reference", {{0, {}}, {1, {}}, {2, {}}, {3, {128075}}}, 3, {128075}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = station::resolve_atis_frequency(c.sources);
    // Stops the test before got is dereferenced on a mismatch; the next line then skips the cases
    // where no result is the right answer.
    ASSERT_EQ(got.has_value(), c.source.has_value());
    if (!got) continue;
    EXPECT_EQ(got->source, *c.source);
    EXPECT_EQ(got->khz, c.khz);
    EXPECT_EQ(got->further, c.further);
  }
}

// One rule names a station from its frequency row and a radar unit from
// its: the words before the first facility word, as a person writes them.
TEST(RowPlaceWords, WordsBeforeTheFacilityAsWritten) {
  struct Case {
    const char* row;
    std::optional<std::string> want;
  };
  // A capital follows a space, hyphen, slash or full stop, but not an apostrophe, hence "O'hare".
  // Words after the facility are dropped, as with EAST, and runs of spaces shrink to one. A row
  // without a facility word gives nothing, not the whole row.
  for (const Case& c : {Case{"PROVIDENCE TWR", "Providence"}, Case{"SEATTLE APP/DEP", "Seattle"},
                        Case{"SEATTLE GND", "Seattle"}, Case{"BOSTON APPROACH EAST", "Boston"},
                        Case{"NORCAL DEP", "Norcal"}, Case{"CHICAGO O'HARE TWR", "Chicago O'hare"},
                        Case{"WILKES-BARRE/SCRANTON TOWER", "Wilkes-Barre/Scranton"},
                        Case{"ST.LOUIS RADAR", "St.Louis"}, Case{"BUENOS AIRES DIRECTOR", "Buenos Aires"},
                        Case{"SEATTLE CENTER", "Seattle"}, Case{"  EZEIZA   TWR  ", "Ezeiza"},
                        // Nothing to name: the row begins with its facility, or has none.
                        Case{"GND", std::nullopt}, Case{"APP/DEP", std::nullopt}, Case{"CLNC DEL", std::nullopt},
                        Case{"KING COUNTY", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(station::row_place_words(c.row), c.want) << c.row;
  }
}

TEST(AutomaticStation, Names) {
  // Case is ignored and the word may be part of a longer name, as in "awos-3". ATIS in the name
  // takes precedence, so "ATIS/AWOS" is not automatic although it also contains AWOS.
  for (const auto& [name, want] : std::vector<std::pair<std::string_view, bool>>{
           {"KSEA ATIS", false}, {"awos-3", true}, {"ASOS", true}, {"CTAF/UNICOM", true}, {"WX", true},
           {"ATIS/AWOS", false}, {"TOWER", false}}) {
    EXPECT_EQ(station::is_automatic_station(name), want) << name;
  }
}

TEST(FollowUp, HeadingRepeatedTwiceThenDropped) {
  FollowUp f;
  f.kind = static_cast<std::uint8_t>(FollowUpKind::Heading);
  f.target_heading = 270;
  f.issued_at = 100;
  // Every sample goes to the same f, which remembers the repeats already made. The calls must run
  // in time order, because the answer at 170 depends on the repeat given at 130.
  auto at = [&](double t, double heading) {
    return station::follow_up_compliance(f, FollowUpSample{heading, std::nullopt, t, 120, false});
  };
  EXPECT_EQ(at(110, 90), FollowUpStep::Wait);    // grace
  EXPECT_EQ(at(130, 90), FollowUpStep::Repeat);  // 30 s, first repeat
  EXPECT_EQ(at(170, 90), FollowUpStep::Wait);    // under 45 s since
  EXPECT_EQ(at(175, 90), FollowUpStep::Repeat);
  EXPECT_EQ(at(300, 90), FollowUpStep::Over);  // after the second repeat
  FollowUp g;
  g.kind = 1;
  g.target_heading = 270;
  g.issued_at = 100;
  EXPECT_EQ(station::follow_up_compliance(g, {255.0, std::nullopt, 110, 120, false}), FollowUpStep::Wait);
  // Five degrees off the target at 30 s ends the follow-up, where 90 against 270 at the same
  // moment earned a repeat.
  EXPECT_EQ(station::follow_up_compliance(g, {265.0, std::nullopt, 130, 120, false}), FollowUpStep::Over);
  // Landing ends it at once; so does a sample from before it was issued.
  FollowUp h;
  h.kind = 2;
  h.issued_at = 100;
  EXPECT_EQ(station::follow_up_compliance(h, {std::nullopt, std::nullopt, 101, 120, false}), FollowUpStep::Wait);
  EXPECT_EQ(station::follow_up_compliance(h, {std::nullopt, std::nullopt, 102, 120, true}), FollowUpStep::Over);
  EXPECT_EQ(station::follow_up_compliance(h, {std::nullopt, std::nullopt, 99, 120, false}), FollowUpStep::Over);
}

TEST(FollowUp, HoldStillAndTurn) {
  FollowUp f;
  f.kind = 9;  // any value above 3 holds still
  f.issued_at = 0;
  // Being on the ground does not end this kind early, unlike h above, where the same flag gave
  // Over after 2 s. Slow movement has to be seen again later, here at 21 s, before it is done.
  EXPECT_EQ(station::follow_up_compliance(f, {std::nullopt, std::nullopt, 1, 2.0, true}), FollowUpStep::Wait);
  EXPECT_EQ(station::follow_up_compliance(f, {std::nullopt, std::nullopt, 21, 2.0, true}), FollowUpStep::Over);
  FollowUp t;
  t.kind = static_cast<std::uint8_t>(FollowUpKind::Turn);
  t.issued_at = 0;
  // No target heading is set, so the first sample supplies the starting heading of 100 and the
  // turn is measured from there. At 170 it has turned 70 degrees and still waits; at 175 the turn
  // of 75 is enough.
  EXPECT_EQ(station::follow_up_compliance(t, {100.0, std::nullopt, 1, 100, false}), FollowUpStep::Wait);
  EXPECT_EQ(station::follow_up_compliance(t, {170.0, std::nullopt, 20, 100, false}), FollowUpStep::Wait);  // turned 70
  EXPECT_EQ(station::follow_up_compliance(t, {175.0, std::nullopt, 40, 100, false}), FollowUpStep::Over);
}

}  // namespace
}  // namespace avrel::atc
