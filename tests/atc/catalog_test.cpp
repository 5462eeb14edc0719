// Every template id the controller can answer with renders from the phrase
// corpus in English and Spanish with the slots the answer carries.
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <gtest/gtest.h>

#include <set>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

using llm::Intent;

phraseology::SlotMap slot_map(const TextMap& m) { return phraseology::SlotMap(m.begin(), m.end()); }

// Drives the controller to every kind of answer it gives.
std::vector<ControllerResponse> every_answer(Language language) {
  std::vector<ControllerResponse> out;
  // Some calls can give no answer. An empty one is skipped here without failing, but it does not
  // go unnoticed: if it was the sole source of a template id, the comparison of ids at the end of
  // the test fails.
  auto keep = [&](std::optional<ControllerResponse> r) {
    if (r) {
      out.push_back(std::move(*r));
    }
  };
  // One controller serves the whole sequence and keeps its state between calls. The steps below
  // depend on their order, and moving one can change which template a later one answers with.
  AerodromeController c = fixture_controller(language);
  c.flight_seed = seed_offered("departure", true);
  auto call = [&](Point p, bool on_ground, AerodromeStation st, Intent intent, std::string t) {
    keep(answer_call(c, Call{p, on_ground, st, std::move(intent), std::move(t)}));
  };
  const auto cs = text("LV-ABC");
  call(kGate10, true, AerodromeStation::Ground, llm::InitialContact{.callsign = cs}, "LV-ABC");
  call(kGate10, true, AerodromeStation::Ground, llm::RequestStartup{.callsign = cs}, "request start up");
  call(kGate10, true, AerodromeStation::Ground, llm::RequestTaxi{.callsign = cs}, "request taxi");
  // The three read-backs vary the runway and the words spoken: 18, then 36 with no words, then 36
  // with the runway in the text. They come after the taxi request, and the id list expects a
  // correct, an incorrect and an incomplete outcome.
  call(kGate10, true, AerodromeStation::Ground, llm::Readback{.callsign = cs, .elements = {llm::element::Runway{"18"}}}, "");
  call(kGate10, true, AerodromeStation::Ground, llm::Readback{.callsign = cs, .elements = {llm::element::Runway{"36"}}}, "");
  call(kGate10, true, AerodromeStation::Ground, llm::Readback{.callsign = cs, .elements = {llm::element::Runway{"36"}}},
       "runway 36");
  call(kGate10, true, AerodromeStation::Ground, llm::RequestSquawk{.callsign = cs}, "request squawk");
  call(kGate10, true, AerodromeStation::Delivery, llm::RequestClearance{.callsign = cs}, "request clearance");
  call(kGate10, true, AerodromeStation::Ground, llm::RequestInstructions{.callsign = cs}, "LV-ABC");
  call(kGate10, true, AerodromeStation::Ground, llm::ReportHoldingShort{.callsign = cs}, "holding short");
  call(kGate10, true, AerodromeStation::Ground, llm::RequestProcedure{.callsign = cs}, "request departure procedure");
  call(kGate10, true, AerodromeStation::Tower, llm::FrequencyChange{.callsign = cs}, "good day");
  call(kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = cs}, "ready");
  call(kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = cs, .runway = text("18")}, "ready 18");
  // The same request for runway 18 is made twice with the wind strength alone changed between
  // them. This function does not set the 20 knots back afterwards.
  c.wind_speed_kt = 20;
  call(kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = cs, .runway = text("18")}, "ready 18");
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::RequestJoin{.callsign = cs, .leg = text("base")}, "join base");
  // These reports carry the same intent fields, so the transcript is what tells them apart: a
  // radial with a distance, a destination, and a distance alone. The Spanish words are used in
  // both language runs.
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = cs}, "on the 270 radial 12 miles inbound");
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = cs}, "con destino a rosario");
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = cs}, "3 miles out");
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::Emergency{.callsign = cs, .nature = text("medical")}, "mayday");
  call(kOnRunway36, true, AerodromeStation::Tower, llm::Emergency{.callsign = cs}, "mayday");
  call({-34.02, -58.0}, false, AerodromeStation::Tower, llm::RequestLanding{.callsign = cs}, "request landing");
  c.overhead_mode = 2;
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::RequestJoin{.callsign = cs}, "request overhead join");
  call(kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = cs}, "initial");
  // From here answers are mostly built by calling the functions directly instead of going through
  // answer_call with an intent, which reaches wordings without having to set up a matching
  // conversation.
  out.push_back(ground::say_again(c, "LV-ABC", std::vector<std::string>{"QNH"}, AerodromeStation::Tower));
  out.push_back(ground::taxi_no_route(c, "LV-ABC", AerodromeStation::Ground));
  out.push_back(ground::wrong_frequency(c, "LV-ABC", AerodromeStation::Ground, AerodromeStation::Tower, 118300));
  RadialFix fix{c.navaids.front(), 90, 7, std::nullopt, RadialDirection::Inbound, RadialFixKind::ArrivalRadial,
                RadialReason::Sequencing};
  for (const RadialFixKind kind : {RadialFixKind::ArrivalRadial, RadialFixKind::DmeArc, RadialFixKind::CourseReversal}) {
    fix.kind = kind;
    // The same fix is reused, so the arc distance is set again on each pass. Without that, the 12
    // given to the arc would still be there for the course reversal that follows.
    fix.arc_dme_nm = kind == RadialFixKind::DmeArc ? std::optional<std::uint16_t>(12) : std::nullopt;
    out.push_back(ground::radial_instruction(c, "LV-ABC", AerodromeStation::Tower, fix));
  }
  // The ground and runway answers, each wording branch once.
  const AerodromeStation gnd = AerodromeStation::Ground;
  const AerodromeStation twr = AerodromeStation::Tower;
  const TrafficTarget on_runway = testing::target_at({-33.99, -58.0}, 0.0);
  auto sky = [&](Point p, bool on_ground, std::vector<TrafficTarget> traffic) {
    AircraftView v = view_at(p, on_ground);
    v.traffic = std::move(traffic);
    v.magnetic_variation_deg = -8.0;
    v.heading_deg = 230.0;
    v.gust_kt = 20;
    // Each scene replaces the aircraft view as a whole: traffic from the scene before is gone, and
    // so is a field set on the view by hand, such as the ceiling further down.
    ground::set_aircraft_view(c, std::move(v));
  };
  sky(kGate10, true, {});
  out.push_back(ground::pushback_approved(c, "LV-ABC", gnd, kGate10.lat, kGate10.lon, true, true));
  out.push_back(ground::pushback_request(c, "LV-ABC", gnd, kGate10.lat, kGate10.lon, true, false));
  out.push_back(ground::deicing_request(c, "LV-ABC", gnd, false));
  out.push_back(ground::deicing_request(c, "LV-ABC", gnd, true));
  out.push_back(ground::taxi_to_stand(c, kGate10.lat, kGate10.lon, "LV-ABC", gnd, "stand 12"));
  out.push_back(ground::taxi_to_stand(c, kGate10.lat, kGate10.lon, "LV-ABC", gnd, "stand 99"));
  sky(kGate10, true, {testing::target_at({-34.00237, -58.002}, 0.0)});
  out.push_back(ground::pushback_request(c, "LV-ABC", gnd, kGate10.lat, kGate10.lon, false, false));
  out.push_back(ground::runway_crossing_approved(c, "LV-ABC", gnd, "09", true, true));
  // This call is given no runway, unlike the approval just above, so it relies on the crossing the
  // controller already knows of and has to stay after it.
  keep(ground::crossing_vacated(c, "LV-ABC", gnd));
  out.push_back(ground::runway_vacated(c, "LV-ABC", twr));
  sky(kTaxiA, true, {testing::target_at({-34.0, -58.0401}, 500.0)});
  out.push_back(ground::runway_crossing_request(c, "LV-ABC", gnd, kTaxiA.lat, kTaxiA.lon, "09"));
  sky(kHoldingPoint, true, {on_runway});
  keep(ground::hold_short_for_traffic(c, "LV-ABC"));
  sky({-34.02, -58.0}, false, {on_runway});
  keep(ground::continue_approach(c, "LV-ABC", -34.02, -58.0));
  keep(ground::go_around_instruction(c, "LV-ABC"));
  // Clearing the time of the instruction makes the pilot's report run as though no go-around had
  // been ordered just before.
  c.go_around_instructed_at.reset();
  keep(ground::go_around_report(c, "LV-ABC", "windshear"));
  out.push_back(ground::touch_and_go_request(c, "LV-ABC", false));
  c.traffic_count = 3;
  out.push_back(ground::touch_and_go_request(c, "LV-ABC", true));
  out.push_back(ground::runway_change_call(c, "LV-ABC", "18", -34.02, -58.0));
  // The held request is planted directly instead of being left behind by an earlier call. It has
  // to be in place before the release on the next line, which comes before this function lowers
  // the visibility to 1000.
  c.held_request = HeldRequest{held::SpecialVfr{}, twr, -100.0};
  keep(ground::release_held_clearance(c, "LV-ABC", -34.02, -58.0));
  navdata::cifp::CifpLeg leg;
  leg.altitude = {navdata::cifp::AltitudeConstraint::Kind::At, 2000, 0};
  // One approach, I36 with a single leg at 2000, is all that is loaded here. The ILS request for
  // 36 has a procedure behind it, while the NDB requests for 36 and 18 ask for approaches that are
  // not in the list.
  ground::set_procedures(c, {{"I36", "", {{"", {leg}}}, navdata::cifp::ProcedureKind::Approach}});
  out.push_back(ground::approach_request(c, "LV-ABC", twr, "ils", "36"));
  out.push_back(ground::approach_request(c, "LV-ABC", twr, "ndb", "36"));
  out.push_back(ground::approach_request(c, "LV-ABC", twr, "ndb", "18"));
  out.push_back(ground::approach_request(c, "LV-ABC", twr, "visual", "36"));
  // The visual approach is asked for twice with the visibility alone changed, to get both the
  // clearance and the refusal. The low value is raised to 9999 further down.
  c.weather.visibility_m = 1000;
  out.push_back(ground::approach_request(c, "LV-ABC", twr, "visual", "36"));
  out.push_back(ground::course_reversal_request(c, "LV-ABC", twr, "right"));
  out.push_back(ground::deviation_request(c, "LV-ABC", twr, "left", std::nullopt));
  out.push_back(ground::deviation_request(c, "LV-ABC", twr, "north", std::nullopt));
  out.push_back(ground::deviation_request(c, "LV-ABC", twr, std::nullopt, std::nullopt));
  for (const auto& info : traffic_info::relevant_traffic(-34.0, -58.0, 3000.0, 0.0,
                                                         std::vector<TrafficTarget>{testing::target_at({-33.95, -58.0}, 2000.0),
                                                                                    testing::target_at({-34.0, -57.95}, 3000.0)},
                                                         2)) {
    ControllerResponse r = ground::reply(c, "traffic-information", "LV-ABC", twr);
    for (auto& [k, v] : traffic_info::traffic_slots(info, language)) {
      // The traffic slots are laid over those the reply already holds, and replace them where a
      // key is in both.
      r.slots.insert_or_assign(k, v);
    }
    out.push_back(std::move(r));
  }
  // IFR clearance, flight plans, zones, traffic, emergencies and the lost aircraft.
  {
    const AerodromeName moron{"SADM", "Morón"};
    FiledFlightPlan ifr{.rules = "ifr", .destination = moron, .route = {"PAL"}};
    out.push_back(ground::ifr_clearance(c, "LV-ABC", gnd, ifr, DepartureUnit{"Ezeiza Departure", 119900}));
    // The order walks one plan through its life: filed, confirmed, amended and closed. The second
    // close comes when there is no plan left, which brings the not-found answer, and the last
    // entry is an action unlike those before it.
    for (const char* action : {"file", "confirm", "amend", "close", "close", "other"}) {
      ground::FlightPlanCall fp{.action = action, .rules = "ifr", .destination = moron, .alternate = moron};
      out.push_back(ground::flight_plan_request(c, fp, "LV-ABC", gnd));
    }
    out.push_back(ground::flight_plan_request(c, ground::FlightPlanCall{.persons = 2}, "LV-ABC", gnd));
    out.push_back(ground::flight_plan_request(c, ground::FlightPlanCall{}, "LV-ABC", gnd));
    out.push_back(ground::zone_entry_approved(c, "LV-ABC", twr, 90, 1500));
    out.push_back(ground::zone_transit_approved(c, "LV-ABC", twr, 2500, true));
    out.push_back(ground::zone_leaving_acknowledged(c, "LV-ABC", twr, ground::NextUnit{"Baires Approach", 120500}));
    // Special VFR is asked for in good weather first and then, after the next scene, at 1000 with
    // traffic about. The two calls cover the answer that it is not required and the one that holds
    // the aircraft.
    c.weather.visibility_m = 9999;
    c.view.ceiling_ft = 5000;
    out.push_back(ground::special_vfr_request(c, "LV-ABC", twr));
    sky({-34.02, -58.0}, false, {testing::target_at({-34.0, -58.0}, 1000.0)});
    c.weather.visibility_m = 1000;
    out.push_back(ground::special_vfr_request(c, "LV-ABC", twr));
    out.push_back(ground::zone_transit_request(c, "LV-ABC", twr, std::nullopt));
    out.push_back(ground::traffic_report(c, "LV-ABC", twr, true));
    out.push_back(ground::traffic_report(c, "LV-ABC", twr, false));
    // The same negative traffic report was just made with a target in the sky. Emptying the list
    // repeats it with nothing to point out, so both answers are reached.
    sky({-34.02, -58.0}, false, {});
    out.push_back(ground::traffic_report(c, "LV-ABC", twr, false));
    out.push_back(ground::activity_information(c, "LV-ABC", twr, "parachuting", std::nullopt));
    out.push_back(ground::activity_information(
        c, "LV-ABC", twr, "military",
        ground::ActivityArea{"R-1", navdata::airspace::VerticalLimit::ground(), navdata::airspace::VerticalLimit{
                                                                                  navdata::airspace::VerticalLimit::Kind::FlightLevel, 0, 95}}));
    out.push_back(ground::hazard_report(c, "LV-ABC", twr, "birds"));
    out.push_back(ground::fuel_report(c, "LV-ABC", twr, -34.02, -58.0, true));
    out.push_back(ground::fuel_report(c, "LV-ABC", twr, -34.02, -58.0, false));
    out.push_back(ground::urgency_report(c, "LV-ABC", twr, "medical"));
    // The reason decides the answer: none, then schedule, then medical, against the expected
    // say-reason, refused and granted templates.
    out.push_back(ground::priority_request(c, "LV-ABC", twr, -34.02, -58.0, std::nullopt));
    out.push_back(ground::priority_request(c, "LV-ABC", twr, -34.02, -58.0, "schedule"));
    out.push_back(ground::priority_request(c, "LV-ABC", twr, -34.02, -58.0, "medical"));
    // The state is set by hand so that the first cancellation has an emergency to end. The second
    // names nothing to cancel and covers the plain acknowledgement.
    c.emergency = EmergencyState::Urgency;
    out.push_back(ground::cancel_request(c, "LV-ABC", twr, "emergency"));
    out.push_back(ground::cancel_request(c, "LV-ABC", twr, std::nullopt));
    out.push_back(ground::lost_aircraft_assist(c, "LV-ABC", twr, -33.9, -57.9, std::nullopt, false, false));
    c.radar_identified = true;
    out.push_back(ground::lost_aircraft_assist(c, "LV-ABC", twr, -33.9, -57.9, std::nullopt, false, true));
    out.push_back(ground::lost_aircraft_assist(c, "LV-ABC", twr, -33.9, -57.9, std::nullopt, false, false));
    c.radar_identified = false;
  }
  AtisInformation info;
  info.report = AtisReport{"36", "ils", 9999, 1500, 3000, 25, -2, -5, 1013, 2992, AtisWind{360, 12}, false};
  info.issued_at = 37800.0;
  out.push_back(station::atis_slots("Testfield", info, language));
  out.push_back(station::atis_report_answer("Lima Victor Alfa Bravo Charlie", "Testfield Tower", info, language));
  // The hectopascal pressure is removed and the rest of the report kept, so the broadcast also has
  // to render from a report that lacks it.
  info.report.qnh_hpa.reset();
  out.push_back(station::atis_slots("Testfield", info, language));
  return out;
}

TEST(PhraseCatalog, EveryAnswerRendersInBothLanguages) {
  phraseology::Catalog catalog;
  const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
  // Without the corpus the later lookups would fail, so the test stops here with the loader's own
  // message.
  ASSERT_TRUE(loaded) << loaded.error().describe();
  // The list must match exactly what the sequence above produces. A new template needs both a step
  // that reaches it and an entry here; an id that is listed but no longer reached fails as well.
  const std::set<std::string> ids = {
      "arrival-radial", "atis", "atis-report", "circuit-join", "course-reversal-clearance", "departure-radial",
      "dme-arc-clearance", "emergency-acknowledge", "emergency-ground", "frequency-released", "holding-short-acknowledged",
      "initial-contact", "landing-clearance", "overhead-join", "overhead-report-break", "position-acknowledged",
      "position-incorrect", "position-report-radial", "readback-correct", "readback-incorrect", "route-clearance",
      "runway-request-tailwind", "say-again", "say-request", "squawk-assigned", "startup-approved", "takeoff-clearance",
      "takeoff-clearance-requested", "taxi-clearance", "taxi-no-route", "wrong-frequency",
      // Ground movement, runway use, held requests, approaches and deviations.
      "pushback-approved", "pushback-hold", "powerback-refused", "deicing-instruction", "taxi-to-stand",
      "runway-crossing-approved", "runway-crossing-hold", "runway-crossing-vacated", "runway-vacated",
      "hold-short-traffic", "continue-approach", "go-around-instruction", "go-around-acknowledged", "touch-and-go",
      "runway-change", "special-vfr-approved", "approach-clearance", "approach-unavailable",
      "visual-approach-clearance", "visual-approach-unable", "course-reversal-approved", "deviation-approved",
      "deviation-say-direction", "traffic-information",
      // IFR clearance, flight plans, zones, traffic, emergencies and the lost aircraft.
      "ifr-clearance", "flight-plan-filed", "flight-plan-amended", "flight-plan-closed", "flight-plan-confirmed",
      "flight-plan-not-found", "flight-plan-incomplete", "flight-plan-go-ahead", "zone-entry-approved",
      "zone-transit-hold", "zone-transit-approved", "special-vfr-not-required", "special-vfr-hold",
      "zone-leaving-acknowledged", "traffic-in-sight-acknowledged", "traffic-no-factor", "activity-area",
      "activity-none", "hazard-acknowledged", "fuel-emergency-acknowledged", "minimum-fuel-acknowledged",
      "urgency-acknowledged", "priority-granted", "priority-refused", "priority-say-reason", "emergency-cancelled",
      "cancel-acknowledged", "lost-assist", "lost-reoriented",
      // A read-back that leaves out what is always read back.
      "readback-incomplete"};
  for (const Language language : {Language::English, Language::Spanish}) {
    std::set<std::string> seen;
    for (const ControllerResponse& r : every_answer(language)) {
      std::vector<std::pair<std::string, TextMap>> phrases = {{r.template_id, r.slots}};
      if (r.follow_on) {
        TextMap slots = r.follow_on->slots;
        // A follow-on phrase is rendered on its own but takes its callsign from the main answer.
        // The at call throws if the main answer has none, so an answer with a follow-on must carry
        // a callsign.
        slots["callsign"] = r.slots.at("callsign");
        phrases.emplace_back(r.follow_on->template_id, std::move(slots));
      }
      for (const auto& [id, slots] : phrases) {
        seen.insert(id);
        for (const std::string_view region : {"_base", "ar"}) {
          const auto* entry = catalog.lookup(id, phraseology::language_code(language), "ICAO", region);
          // This has to stop the test, as the entry is dereferenced next. Failed renders below are
          // just recorded, so one run can report several bad wordings.
          ASSERT_NE(entry, nullptr) << id << " " << phraseology::language_code(language);
          // A catalog entry can hold several wordings, and each is rendered with the same slots,
          // so a wording that needs a slot the answer does not carry fails here.
          for (const phraseology::Template& wording : entry->collect_templates()) {
            const auto text = phraseology::template_::render(wording, slot_map(slots));
            EXPECT_TRUE(text) << id << ": " << (text ? "" : phraseology::describe(text.error()));
          }
        }
      }
    }
    EXPECT_EQ(seen, ids) << phraseology::language_code(language);
  }
}

}  // namespace
}  // namespace avrel::atc::testing
