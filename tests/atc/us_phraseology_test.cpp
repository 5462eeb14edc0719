// The controller at a US aerodrome speaks as the FAA does: the clearance
// delivery unit named "Clearance", every IFR clearance with its route, the
// traffic pattern entered, the altimeter of a METAR in inches, and no
// clearance for a pilot whose IFR plan is not on file. Each answer is rendered
// from the shipped phrase files with the region's wording, as the pilot hears it.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/template.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "conversation.hpp"
#include "fixture.hpp"

namespace avrel::atc {
namespace {

using namespace testing;
using Station = AerodromeStation;

// The first wording of the answer's id in `region`, rendered with its slots.
std::string heard(const ControllerResponse& r, std::string_view region) {
  static const phraseology::Catalog catalog = [] {
    phraseology::Catalog c;
    const auto loaded = c.load_dir(AVREL_PHRASE_SEED);
    EXPECT_TRUE(loaded) << loaded.error().describe();
    return c;
  }();
  const auto* entry = catalog.lookup(r.template_id, "en", "ICAO", region);
  if (entry == nullptr) return "no wording for " + r.template_id;
  const auto wordings = entry->collect_templates();
  if (wordings.empty()) return "no wording for " + r.template_id;
  const auto text = phraseology::template_::render(wordings.front(), phraseology::SlotMap(r.slots.begin(), r.slots.end()));
  return text ? *text : "unrendered " + r.template_id;
}

AerodromeController controller_in(std::string_view region) {
  AerodromeController c = fixture_controller(Language::English);
  ground::set_region(c, region);
  return c;
}

FiledFlightPlan ifr_plan(std::vector<std::string> route) {
  return FiledFlightPlan{.rules = "ifr", .destination = AerodromeName{"KSEA", "Seattle"}, .route = std::move(route),
                         .cruising_level_ft = 8000};
}

TEST(UsPhraseology, TheAnswersAsTheFaaWordsThem) {
  struct Case {
    std::string name;
    std::string region;
    std::function<ControllerResponse(AerodromeController&)> answer;
    std::string contains;
    std::string absent;
  };
  const auto metar = navdata::decode_metar("KPAE 161200Z 23008KT 10SM FEW015 12/M02 A3002");
  const std::vector<Case> cases = {
      {"ifr clearance without a SID", "us",
       [](AerodromeController& c) {
         return ground::ifr_clearance(c, kCallsign, Station::Delivery, ifr_plan({"PAE", "SEA"}), std::nullopt);
       },
       "cleared to Seattle, as filed, climb and maintain eight thousand feet", "flight planned route"},
      {"ifr clearance of an empty route", "us",
       [](AerodromeController& c) {
         return ground::ifr_clearance(c, kCallsign, Station::Delivery, ifr_plan({}), std::nullopt);
       },
       "cleared to Seattle, as filed, climb and maintain", "no SID"},
      {"ifr clearance elsewhere keeps its own wording", "_base",
       [](AerodromeController& c) {
         return ground::ifr_clearance(c, kCallsign, Station::Delivery, ifr_plan({"PAE"}), std::nullopt);
       },
       "cleared to Seattle, no SID, flight planned route, climb", "as filed"},
      {"circuit join", "us", [](AerodromeController& c) { return ground::circuit_join(c, kCallsign, "downwind"); },
       "enter left downwind runway three six, report downwind", "join"},
      {"circuit join on base", "us", [](AerodromeController& c) { return ground::circuit_join(c, kCallsign, "base"); },
       "enter left base runway three six, number one, report final", "hand"},
      {"circuit join elsewhere", "_base",
       [](AerodromeController& c) { return ground::circuit_join(c, kCallsign, "downwind"); },
       "join downwind left hand runway three six", "enter"},
      {"metar altimeter", "us",
       [&](AerodromeController& c) { return ground::weather_report(c, kCallsign, Station::Tower, "Paine", metar); },
       "altimeter three zero zero two", "QNH"},
      {"metar qnh elsewhere", "_base",
       [&](AerodromeController& c) { return ground::weather_report(c, kCallsign, Station::Tower, "Paine", metar); },
       "QNH one zero one six", "altimeter"},
  };
  for (const Case& k : cases) {
    AerodromeController c = controller_in(k.region);
    const std::string text = heard(k.answer(c), k.region);
    EXPECT_NE(text.find(k.contains), std::string::npos) << k.name << ": " << text;
    EXPECT_EQ(text.find(k.absent), std::string::npos) << k.name << ": " << text;
  }
}

TEST(UsPhraseology, TheSequenceIsInTheTrafficPattern) {
  const ControllerResponse sequence{.template_id = "circuit-sequence",
                                    .slots = {{"callsign", "November One Two Three"}, {"sequence", "two"}}};
  EXPECT_EQ(heard(sequence, "us"), "November One Two Three, number two in the traffic pattern, report final.");
  EXPECT_EQ(heard(sequence, "_base"), "November One Two Three, number two in the circuit, report final.");
  EXPECT_EQ(phraseology::station_name("delivery", "us", Language::English), "Clearance");
}

// Radar contact gives the aircraft's position from the unit's aerodrome.
TEST(UsPhraseology, RadarContactSaysWhereTheAircraftIs) {
  for (const std::string region : {"us", "_base"}) {
    operations::RadarUnit unit;
    unit.unit = "Paine Approach";
    unit.owner = "KPAE";
    unit.owner_name = "Paine";
    unit.owner_at = std::pair{47.9063, -122.2816};
    operations::RadarFlightView view;
    view.latitude = 48.1063;  // twelve minutes of arc north
    view.longitude = -122.2816;
    view.altitude_ft = 3000.0;
    const auto r = operations::radar_contact(unit, "N123AB", view);
    EXPECT_EQ(r.slots.at("position"), "one two miles north of Paine");
    const std::string text = heard(r, region);
    EXPECT_EQ(text.find("radar contact, one two miles north of Paine") != std::string::npos, region == "us")
        << region << ": " << text;
  }
}

// Asked for an IFR clearance with no IFR plan on file, the controller says so
// instead of clearing the aircraft to "the destination in your flight plan";
// a clearance asked without IFR is still the route clearance, and with a plan
// the IFR clearance.
TEST(UsPhraseology, AnIfrClearanceNeedsAPlanOnFile) {
  struct Case {
    std::string transcript;
    bool plan;
    std::string template_id;
  };
  const std::vector<Case> cases = {
      {"Paine Clearance, N123AB, request IFR clearance to Seattle", false, "flight-plan-not-found"},
      {"Paine Clearance, N123AB, request I F R clearance", false, "flight-plan-not-found"},
      {"Paine Ground, N123AB, IFR to Seattle, ready to copy", false, "flight-plan-not-found"},
      {"Paine Clearance, N123AB, request clearance", false, "route-clearance"},
      {"Paine Clearance, N123AB, request IFR clearance to Seattle", true, "ifr-clearance"},
  };
  for (const Case& k : cases) {
    AerodromeController c = controller_in("us");
    if (k.plan) c.flight_plan = ifr_plan({"SEA"});
    const auto r = answer_call(c, Call{.where = kGate10, .station = Station::Delivery,
                                       .intent = llm::RequestClearance{}, .transcript = k.transcript});
    ASSERT_TRUE(r) << k.transcript;
    EXPECT_EQ(r->template_id, k.template_id) << k.transcript;
    if (k.template_id == "flight-plan-not-found") {
      EXPECT_NE(heard(*r, "us").find("no flight plan on file"), std::string::npos) << heard(*r, "us");
      EXPECT_TRUE(r->readback.empty());
    }
  }
}

}  // namespace
}  // namespace avrel::atc
