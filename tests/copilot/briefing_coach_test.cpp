// The coach's takeoff briefing and its check of the pilot's, through the
// shipped callout files in both languages, and what each leaves in the state.

#include <avrel/copilot/briefing_lines.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace avrel::copilot::coach {
namespace {

using briefing::BriefingItem;
using briefing::FigureSource;
using briefing::TakeoffBriefingData;

// Without AVREL_SOURCE_DIR the path is relative to the working directory, so the tests then find
// the callout files only when run from the source root.
std::filesystem::path shipped_assets() {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
}

// A load failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The test then goes on with empty tables, so the text comparisons that follow fail as
// well. The mode is set to on because the briefing and the check both answer nothing when it is
// off.
CoachState shipped_state(Language language) {
  auto tables = load_callouts(shipped_assets(), language);
  EXPECT_TRUE(tables) << tables.error().describe();
  return CoachState(tables ? std::move(*tables) : CalloutTables{}, InstructorMode::on);
}

// Runway 16L at Seattle-Tacoma with the EFB profile's Cessna figures.
TakeoffBriefingData ksea_16l() {
  // The altimeter figure in the expected text rests on this elevation: the 800 ft default turnback
  // height plus 433 gives 1233, spoken as 1230.
  TakeoffBriefingData d;
  d.elevation_ft = 433.0;
  d.runway_heading = 163.0;
  // Wind 200 against heading 163 is 37 degrees from the right, and 8 kt times sin 37 is 4.8, which
  // the text gives as a crosswind of 5 knots. The same side decides which way the engine failure
  // turns go.
  d.wind_direction = 200.0;
  d.wind_speed_kt = 8.0;
  d.airport = "KSEA";
  d.runway = "16L";
  d.taxi_route = "B";
  d.departure = briefing::StraightOut{FigureSource::controller};
  d.ground_khz = 121700;
  d.tower_khz = 119900;
  // No best angle speed is set beside these speeds, so the briefing has to name it among the
  // things it could not find.
  d.vr = {55.0, FigureSource::efb_profile};
  d.vy = {74.0, FigureSource::efb_profile};
  d.flap_retraction_ft = {400.0, FigureSource::efb_profile};
  // With the rules known, the briefing leaves out the sentence that says VFR is being assumed.
  d.rules_known = true;
  d.efb_profile = true;
  return d;
}

// Runway 23 at San Fernando, rules not known, no profile.
TakeoffBriefingData sadf_23() {
  // At 10 ft of elevation the 800 ft default becomes 810 on the altimeter.
  TakeoffBriefingData d;
  d.elevation_ft = 10.0;
  d.runway_heading = 230.0;
  // Wind 180 lies 50 degrees to the left of heading 230, and 12 kt times sin 50 is 9.2, hence the
  // 9 knots from the left and the turns to the left into the wind.
  d.wind_direction = 180.0;
  d.wind_speed_kt = 12.0;
  d.airport = "SADF";
  d.runway = "23";
  // The departure turns right while the wind is from the left, so the expected text shows that the
  // departure side and the engine failure side are chosen independently.
  d.departure = briefing::Turn{"Escobar", 300.0, briefing::SIDE_RIGHT, FigureSource::controller};
  d.ground_khz = 121650;
  d.tower_khz = 120700;
  // The figures name the profile as their source although efb_profile is not set. The source list
  // therefore still mentions the profile, while the unset flag brings in the sentence asking the
  // pilot to load one.
  d.vr = {55.0, FigureSource::efb_profile};
  d.vy = {74.0, FigureSource::efb_profile};
  d.flap_retraction_ft = {400.0, FigureSource::efb_profile};
  return d;
}

TEST(CoachBriefing, TheInstructorsBriefingInBothLanguages) {
  CoachState en = shipped_state(Language::English);
  const auto english = give_takeoff_briefing(en, ksea_16l());
  ASSERT_TRUE(english);
  EXPECT_EQ(english->key, "takeoff-briefing");
  // The whole text is compared, so a changed word in the shipped English file fails here too. The
  // sources come in order of first use: the profile with the rotation speed, the controller with
  // the departure, and the default with the turnback height, which ksea_16l leaves unset.
  EXPECT_EQ(english->text,
            "Takeoff briefing for a VFR departure from runway one six left, wind two zero zero degrees eight knots, a crosswind of 5 knots from the right. "
            "Taxi to runway one six left via B, ground on one two one decimal seven. "
            "Tower is on one one niner decimal niner: we call ready at the holding point. Before lining up: "
            "look out along the final, lights and transponder on, and the heading checked against the runway. "
            "Full power, engine instruments in the green, airspeed alive. We rotate at 55 knots. "
            "Best rate, Vy 74 knots. Flaps up at 400 feet above the runway. We climb at 74 knots. "
            "Straight out on runway heading one six three. Engine trouble on the roll: "
            "throttle closed, brakes, and we stop on the runway. "
            "An engine failure after liftoff with runway left: nose down and we land ahead. Below 800 feet: "
            "nose down, we land ahead with small turns only, rather to the right, into the wind. "
            "Above 800 feet, 1230 on the altimeter, we may turn back to the runway, turning right into the wind. "
            "Any engine failure I give you is simulated, and I will say so clearly. I could not find: "
            "best angle speed. "
            "The figures come from your EFB aircraft profile, the controller, the standard default.");

  CoachState es = shipped_state(Language::Spanish);
  const auto spanish = give_takeoff_briefing(es, sadf_23());
  ASSERT_TRUE(spanish);
  // Compared with the English case, this one has no taxi route, so the sentence goes straight from
  // the runway to the ground frequency, and it adds the assumed rules and the missing profile.
  EXPECT_EQ(spanish->text,
            "Briefing de despegue, salida VFR por la pista dos tres, viento uno ocho cero grados uno dos nudos, 9 nudos de viento cruzado de la izquierda. "
            "No sé las reglas de vuelo, así que supongo VFR. "
            "Rodamos a la pista dos tres, superficie en uno dos uno decimal seis cinco. "
            "Torre en uno dos cero decimal siete: llamamos listos en el punto de espera. "
            "Antes de ingresar a la pista: "
            "miramos la final, luces y transponder encendidos, y controlamos el rumbo contra la pista. "
            "Plena potencia, instrumentos del motor en verde, velocímetro vivo. Rotamos a 55 nudos. "
            "Mejor régimen, Vy 74 nudos. Subimos flaps a 400 pies sobre la pista. Ascendemos a 74 nudos. "
            "Después viramos a la derecha, rumbo tres cero cero, hacia Escobar. Falla en la carrera: "
            "reducimos potencia, frenamos y paramos en la pista. "
            "Falla del motor después de despegar con pista remanente: nariz abajo y aterrizamos adelante. "
            "Debajo de 800 pies: "
            "nariz abajo, aterrizamos al frente con virajes suaves, mejor hacia la izquierda, contra el viento. "
            "Arriba de 800 pies, 810 en el altímetro, podemos volver a la pista, virando a la izquierda contra el viento. "
            "Cualquier falla de motor que te dé es simulada, y te lo voy a decir claramente. No encontré: "
            "velocidad de mejor ángulo. "
            "Para las velocidades propias de este avión, cargá su perfil en el Orvane EFB. "
            "Las cifras salen de tu perfil del avión en el EFB, del controlador, del valor estándar.");
  // The data itself is kept, not only the rendered text, and the flag records that the instructor
  // has briefed.
  EXPECT_EQ(es.kept_briefing, sadf_23());
  EXPECT_TRUE(es.stats.instructor_briefed);
}

// The article follows the sound: "an IFR departure" (an "I"), "a VFR" (a "V").
TEST(CoachBriefing, TheArticleFollowsTheRulesSound) {
  for (const bool ifr : {true, false}) {
    CoachState en = shipped_state(Language::English);
    TakeoffBriefingData d = ksea_16l();
    // Only the rules differ between the two rounds, and rules_known stays true, so no assumption
    // sentence comes into play.
    d.ifr = ifr;
    const auto english = give_takeoff_briefing(en, d);
    ASSERT_TRUE(english);
    // Only the opening is compared, because the ifr flag also changes lines further on.
    EXPECT_TRUE(english->text.starts_with(ifr ? "Takeoff briefing for an IFR departure from runway one six left,"
                                              : "Takeoff briefing for a VFR departure from runway one six left,"))
        << english->text;
  }
}

TEST(CoachBriefing, ThePilotsBriefingChecked) {
  CoachState en = shipped_state(Language::English);
  // The three counts add up to the 15 briefing items. The best angle speed has no figure in the
  // data, yet it still counts as missing when the pilot does not mention it.
  const auto english = check_pilot_briefing(en, "vr 55, vy 74, flaps up at 300 feet", ksea_16l());
  ASSERT_TRUE(english);
  EXPECT_EQ(english->line.key, "briefing-check");
  EXPECT_EQ(english->line.text,
            "Your briefing: 2 right, 1 wrong, 12 missing. "
            "On the flap retraction, you said 300; it is 400, from your EFB aircraft profile. You left out: "
            "runway, taxi, line-up, takeoff roll, tower frequency, best angle speed, climb, departure, rejected takeoff, landing ahead, engine failure below the turnback height, turnback height. "
            "Right: rotation speed, best rate speed.");
  // The items come in a fixed order whatever the pilot said first, and index 8 is the flap
  // retraction. The values are kept as the strings that the line shows, and std::get throws if the
  // status is of another kind.
  EXPECT_EQ(std::get<briefing::Wrong>(english->items.at(8).status),
            (briefing::Wrong{"300", "400", FigureSource::efb_profile}));
  // The counts stand in the order right, wrong, omitted.
  EXPECT_EQ(en.stats.briefing_check, (BriefingCheckCounts{2, 1, 12}));

  CoachState es = shipped_state(Language::Spanish);
  // Runway, rotation and best rate are all correct, so the sentence about wrong figures
  // disappears, while the count of 0 is still spoken.
  const auto spanish = check_pilot_briefing(es, "pista 23, rotamos a 55, mejor tasa 74", sadf_23());
  ASSERT_TRUE(spanish);
  EXPECT_EQ(spanish->line.text,
            "Tu briefing: 3 bien, 0 mal, 12 faltantes. Te faltó: "
            "rodaje, ingreso a pista, carrera de despegue, frecuencia de torre, velocidad de mejor ángulo, retracción de flaps, ascenso, salida, despegue abortado, aterrizaje al frente, falla debajo de la altura de regreso, altura de regreso. "
            "Bien: pista, velocidad de rotación, velocidad de mejor régimen.");

  CoachState tower = shipped_state(Language::English);
  TakeoffBriefingData d = ksea_16l();
  // The zero after the decimal matters: "decimal zero five" must give 118050 kHz. Read as a plain
  // 5 it would become 118500 and the item would be wrong.
  d.tower_khz = 118050;
  const auto said = check_pilot_briefing(tower, "tower one one eight decimal zero five", d);
  ASSERT_TRUE(said);
  // The item is checked before its status, so a change in the item order shows up as such and not
  // as a misread frequency.
  EXPECT_EQ(said->items.at(4).item, BriefingItem::tower);
  EXPECT_EQ(said->items.at(4).status, briefing::ItemStatus{briefing::Correct{}});
}

TEST(CoachBriefing, InstructorOffChangesNothing) {
  CoachState off = shipped_state(Language::English);
  // The state is otherwise fully loaded, so the mode alone is what stops both operations. Neither
  // may leave a trace: no kept briefing, no flag and no counts.
  off.mode = InstructorMode::off;
  EXPECT_EQ(give_takeoff_briefing(off, ksea_16l()), std::nullopt);
  EXPECT_FALSE(check_pilot_briefing(off, "vr 55", ksea_16l()));
  EXPECT_EQ(off.kept_briefing, std::nullopt);
  EXPECT_FALSE(off.stats.instructor_briefed);
  EXPECT_EQ(off.stats.briefing_check, std::nullopt);
}

TEST(CoachBriefing, CountsAndKeptBriefing) {
  // Nothing renders without a callout file: the check still answers and counts,
  // the briefing gives no line but is still kept.
  CoachState bare;
  // The rotation speed is 3 kt from the expected 55, which is already enough to count as wrong.
  const auto check = check_pilot_briefing(bare, "runway 16 left, rotate at 58, best rate 62", ksea_16l());
  ASSERT_TRUE(check);
  // A text that cannot be rendered comes back empty, but the key and severity remain, so a caller
  // still gets an answer.
  EXPECT_EQ(check->line, (CoachLine{"briefing-check", "", Severity::information}));
  // The runway right; vr 3 kt off and vy 62 against 74 wrong; the other twelve omitted.
  EXPECT_EQ(bare.stats.briefing_check, (BriefingCheckCounts{1, 2, 12}));
  // The check keeps the data it compared against, just as giving the briefing does.
  EXPECT_EQ(bare.kept_briefing, ksea_16l());

  TakeoffBriefingData later = ksea_16l();
  // This departure names no point to turn toward, and it makes the data differ from the kept
  // briefing, so the next checks can tell replacement from no change.
  later.departure = briefing::Turn{std::nullopt, 200.0, briefing::SIDE_LEFT, FigureSource::controller};
  EXPECT_EQ(give_takeoff_briefing(bare, later), std::nullopt);
  EXPECT_EQ(bare.kept_briefing, later);
  EXPECT_TRUE(bare.stats.instructor_briefed);
  // Giving a briefing must not reset the counts of an earlier check.
  EXPECT_EQ(bare.stats.briefing_check, (BriefingCheckCounts{1, 2, 12}));
}

// Every line the briefing and the check can give renders in both shipped files.
TEST(CoachBriefing, ShippedTextsRenderEveryLine) {
  // The default-constructed entry has nothing filled in, which brings out the lines for missing
  // data.
  std::vector<TakeoffBriefingData> data = {ksea_16l(), sadf_23(), TakeoffBriefingData{}};
  // The fields added here fill slots that the other three entries leave empty, such as the
  // clearance, the decision speed and the demonstrated crosswind.
  TakeoffBriefingData ifr = sadf_23();
  ifr.ifr = true;
  ifr.multi_engine = true;
  ifr.sid = "DORVO1";
  ifr.squawk = 4721;
  ifr.departure_khz = 119900;
  ifr.v1 = {90.0, FigureSource::efb_profile};
  ifr.vx = {60.0, FigureSource::efb_profile};
  ifr.vg = {65.0, FigureSource::efb_profile};
  ifr.demonstrated_crosswind = {15.0, FigureSource::simulator};
  ifr.initial_altitude_ft = {3000.0, FigureSource::efb_plan};
  data.push_back(ifr);
  // The list covers each kind of status, with two special cases of Wrong: one with no values at
  // all, and one whose values are side keys that have to be turned into words.
  const std::vector<briefing::CheckedItem> every_status = {
      {BriefingItem::runway, briefing::Correct{}},
      {BriefingItem::taxi, briefing::Omitted{}},
      {BriefingItem::vr, briefing::Wrong{"57", "54", FigureSource::efb_profile}},
      {BriefingItem::departure, briefing::Wrong{"", "", FigureSource::controller}},
      {BriefingItem::below_turnback, briefing::Wrong{"side-right", "side-left", FigureSource::simulator}},
      {BriefingItem::vy, briefing::NoFigure{"74", FigureSource::owner_default}},
      {BriefingItem::vx, briefing::Unverified{"62"}},
  };
  for (const Language language : {Language::English, Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    const CoachState state = shipped_state(language);
    const auto phrases = briefing::phrase_lookup(state.tables);
    std::vector<briefing::BriefingLine> lines;
    for (const TakeoffBriefingData& d : data) {
      for (auto& l : briefing::takeoff_briefing_lines(d, language, phrases)) lines.push_back(std::move(l));
    }
    for (auto& l : briefing::check_lines(every_status, phrases)) lines.push_back(std::move(l));
    // A list with nothing but correct items takes the path where no wrong or missing line is
    // given, which the mixed list above cannot reach.
    const std::vector<briefing::CheckedItem> right = {{BriefingItem::runway, briefing::Correct{}}};
    for (auto& l : briefing::check_lines(right, phrases)) lines.push_back(std::move(l));
    for (const briefing::BriefingLine& l : lines) {
      // Item, source and side names all exist; only a bare wrong's actual may be empty.
      for (const auto& [name, value] : l.slots) {
        if (name != "actual") {
          EXPECT_FALSE(value.empty()) << l.key << " " << name;
        }
      }
      // A line without a key carries ready text in its slot, so there is no callout to look up.
      if (l.key.empty()) continue;
      const auto text = render_entry(state.tables.callouts, l.key, l.slots);
      EXPECT_TRUE(text) << l.key << ": " << (text ? "" : text.error().describe());
    }
    // Walking the enum by number also covers items that none of the lines above happened to name.
    for (std::size_t i = 0; i < briefing::BRIEFING_ITEMS; ++i) {
      EXPECT_FALSE(phrases(briefing::item_key(static_cast<BriefingItem>(i))).empty()) << i;
    }
  }
}

}  // namespace
}  // namespace avrel::copilot::coach
