// The check of the pilot's takeoff briefing item by item against the
// briefing data, and the answer's lines.

#include <avrel/copilot/briefing_lines.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace avrel::copilot::briefing {
namespace {

using phraseology::Language;

// The base data that the tests alter. The runway's heading is 80 although its name is 09L, so a
// straight-out departure is measured against "zero eight zero". No vx figure is given, which is
// why a spoken vx can only be unverified.
TakeoffBriefingData cessna() {
  TakeoffBriefingData d;
  d.runway = "09L";
  d.runway_heading = 80.0;
  // Whole kilohertz: 118100 is 118.1 MHz.
  d.tower_khz = 118100;
  d.vr = {55.0, FigureSource::efb_profile};
  d.vy = {74.0, FigureSource::efb_profile};
  d.flap_retraction_ft = {400.0, FigureSource::efb_profile};
  d.departure = StraightOut{FigureSource::controller};
  d.rules_known = true;
  d.efb_profile = true;
  return d;
}

// Returns the status of the first entry for the item. If there is none, the test is already marked
// as failed, so the Omitted returned here cannot make a row pass that expects Omitted.
ItemStatus status_of(const std::vector<CheckedItem>& items, BriefingItem item) {
  for (const CheckedItem& c : items) {
    if (c.item == item) return c.status;
  }
  ADD_FAILURE() << "no item " << item_key(item);
  return Omitted{};
}

// Keeps the order of the list, so comparing the result checks the sequence of the items as well as
// which are present.
std::vector<BriefingItem> items_of(const std::vector<CheckedItem>& items) {
  std::vector<BriefingItem> out;
  for (const CheckedItem& c : items) out.push_back(c.item);
  return out;
}

struct Case {
  const char* name;
  const char* transcript;
  // Edits a fresh copy of the base data before the check.
  std::function<void(TakeoffBriefingData&)> data;
  BriefingItem item;
  // Wrong holds what was said, the actual figure and its source. NoFigure is for an item that was
  // named without its known figure, Unverified for a figure said with nothing to compare it to,
  // and Omitted for an item not mentioned.
  ItemStatus expected;
  // Last and with a default, so that a row needs to name it only when the figures are to be
  // spelled in another language.
  Language language = Language::English;
};

// For rows that use the base data unchanged. They still need a callable, since the loop calls data
// for each row and an empty std::function would throw.
void keep(TakeoffBriefingData&) {}

// Figures need not match exactly: 350 feet passes against 400 but 300 does not, and 57 knots
// passes against 55 but not against 54. The turnback height is one-sided: 900 passes against 800,
// while 700, just as far off, is wrong.
TEST(BriefingCheck, ItemsAgainstTheData) {
  // With the wind from the left, the side expected for an engine failure is left: "turn right" is
  // wrong, "turn left" is correct, and naming both sides is accepted.
  const auto wind_from_left = [](TakeoffBriefingData& d) {
    d.wind_direction = 30.0;  // 50 degrees left of runway heading 080
    d.wind_speed_kt = 10.0;
  };
  // Naming an item without its figure is judged by item: a bare "tower" or "climb" is correct,
  // while a bare "runway" or "best rate" gives NoFigure. A climb speed is held against vy, so 70
  // is wrong against 74. For a turn the side counts as well as the heading: "turn right heading
  // 120" is wrong for a left turn to 120, although said and actual then both read "one two zero".
  // Runways, frequencies and headings are spelled as spoken digits, speeds and heights as plain
  // numbers.
  const std::vector<Case> cases = {
      {"flaps 100 ft off", "vr 55, vy 74, flaps up at 300 feet", keep, BriefingItem::cleanup,
       Wrong{"300", "400", FigureSource::efb_profile}},
      {"vr right", "vr 55, vy 74, flaps up at 300 feet", keep, BriefingItem::vr, Correct{}},
      {"vy right", "vr 55, vy 74, flaps up at 300 feet", keep, BriefingItem::vy, Correct{}},
      {"flaps 50 ft off", "flaps up at 350 feet", keep, BriefingItem::cleanup, Correct{}},
      {"flaps no figure", "flaps up after the climb", keep, BriefingItem::cleanup,
       NoFigure{"400", FigureSource::efb_profile}},
      {"flaps unverified", "flaps up at 350 feet", [](auto& d) { d.flap_retraction_ft = Figure::none(); },
       BriefingItem::cleanup, Unverified{"350"}},
      {"vr 2 kt off", "rotate at 57", keep, BriefingItem::vr, Correct{}},
      {"vr 3 kt off", "rotate at 57", [](auto& d) { d.vr.value = 54.0; }, BriefingItem::vr,
       Wrong{"57", "54", FigureSource::efb_profile}},
      {"vx without a figure", "best angle 62", keep, BriefingItem::vx, Unverified{"62"}},
      {"vx not named", "", keep, BriefingItem::vx, Omitted{}},
      {"vy named without figure", "then best rate", keep, BriefingItem::vy, NoFigure{"74", FigureSource::efb_profile}},
      {"climb mentioned, no speed", "we climb straight ahead", keep, BriefingItem::climb, Correct{}},
      {"climb speed against vy", "climb at 70 knots", keep, BriefingItem::climb,
       Wrong{"70", "74", FigureSource::efb_profile}},
      {"climb speed, no vy", "climb at 70 knots", [](auto& d) { d.vy = Figure::none(); }, BriefingItem::climb,
       Unverified{"70"}},
      {"runway 9 left", "runway 9 left", keep, BriefingItem::runway, Correct{}},
      {"runway wrong side", "runway 9 right", keep, BriefingItem::runway,
       Wrong{"zero niner right", "zero niner left", FigureSource::controller}},
      {"runway said, none expected", "runway 27", [](auto& d) { d.runway.reset(); }, BriefingItem::runway,
       Unverified{"two seven"}},
      {"runway named without number", "lining up on the runway", keep, BriefingItem::runway,
       NoFigure{"zero niner left", FigureSource::controller}},
      {"runway neither", "", [](auto& d) { d.runway.reset(); }, BriefingItem::runway, Omitted{}},
      {"tower 118.1", "tower 118.1", keep, BriefingItem::tower, Correct{}},
      {"tower 25 kHz off", "tower 118.1", [](auto& d) { d.tower_khz = 118125; }, BriefingItem::tower,
       Wrong{"one one eight decimal one", "one one eight decimal one two five", FigureSource::simulator}},
      {"tower mentioned", "then tower", keep, BriefingItem::tower, Correct{}},
      {"tower said with a leading zero", "tower one one eight decimal zero five",
       [](auto& d) { d.tower_khz = 118050; }, BriefingItem::tower, Correct{}},
      {"tower 118 point 05", "tower 118 point 05", [](auto& d) { d.tower_khz = 118050; }, BriefingItem::tower,
       Correct{}},
      {"straight out within 15", "heading 093", keep, BriefingItem::departure, Correct{}},
      {"straight out 20 off", "heading 100", keep, BriefingItem::departure,
       Wrong{"one zero zero", "zero eight zero", FigureSource::controller}},
      {"straight out but turn said", "then a left turn", keep, BriefingItem::departure,
       Wrong{"", "zero eight zero", FigureSource::controller}},
      {"straight out said", "salida recta", keep, BriefingItem::departure, Correct{}},
      {"turn wrong side", "turn right heading 120",
       [](auto& d) { d.departure = Turn{std::nullopt, 120.0, SIDE_LEFT, FigureSource::controller}; },
       BriefingItem::departure, Wrong{"one two zero", "one two zero", FigureSource::controller}},
      {"turn right side", "turn left heading 123",
       [](auto& d) { d.departure = Turn{std::nullopt, 120.0, SIDE_LEFT, FigureSource::controller}; },
       BriefingItem::departure, Correct{}},
      {"turn side, no heading", "viramos a la izquierda",
       [](auto& d) { d.departure = Turn{std::nullopt, 120.0, SIDE_LEFT, FigureSource::navigator}; },
       BriefingItem::departure, NoFigure{"uno dos cero", FigureSource::navigator}, Language::Spanish},
      {"turn expected, straight said", "straight out",
       [](auto& d) { d.departure = Turn{std::nullopt, 120.0, SIDE_LEFT, FigureSource::controller}; },
       BriefingItem::departure, Wrong{"", "one two zero", FigureSource::controller}},
      {"unknown departure, heading said", "heading 200", [](auto& d) { d.departure = DepartureUnknown{}; },
       BriefingItem::departure, Unverified{"two zero zero"}},
      {"either side keeps below-turnback right", "engine failure below 45 we land ahead, turn left or right",
       wind_from_left, BriefingItem::below_turnback, Correct{}},
      {"failure side against the wind", "engine failure below 45, turn right", wind_from_left,
       BriefingItem::below_turnback, Wrong{"side-right", "side-left", FigureSource::simulator}},
      {"failure side with the wind", "engine failure below 45, turn left", wind_from_left,
       BriefingItem::below_turnback, Correct{}},
      {"below-turnback not said", "", wind_from_left, BriefingItem::below_turnback, Omitted{}},
      {"turnback 700 against 800", "turn back 180 at 700 feet", keep, BriefingItem::turnback,
       Wrong{"700", "800", FigureSource::owner_default}},
      {"turnback 900 against 800", "turn back 180 at 900 feet", keep, BriefingItem::turnback, Correct{}},
      {"turnback named", "turn back to the runway", keep, BriefingItem::turnback,
       NoFigure{"800", FigureSource::owner_default}},
      {"ifr named", "squawk as cleared", [](auto& d) { d.ifr = true; }, BriefingItem::ifr, Correct{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each row, so one row's edits do not reach the next.
    TakeoffBriefingData data = cessna();
    c.data(data);
    // The transcript is parsed without a language: "salida recta" is understood in a row left at
    // English. The language goes to the check, which spells the figures in it, as in "uno dos
    // cero".
    const auto items = check_items(parse_pilot_briefing(c.transcript), data, c.language);
    // The check returns a status for other items too; a row looks at its own item and ignores the
    // rest.
    EXPECT_EQ(status_of(items, c.item), c.expected);
  }
}

// With an empty briefing the list depends on the data alone, so these are the items a pilot is
// asked for, in order. Items stay in it without a figure, as vx does here.
TEST(BriefingCheck, WhichItemsAreChecked) {
  using I = BriefingItem;
  TakeoffBriefingData vfr = cessna();
  // Without a tower frequency the tower item is left out, so 14 items remain.
  vfr.tower_khz.reset();
  EXPECT_EQ(items_of(check_items({}, vfr, Language::English)),
            (std::vector<I>{I::runway, I::taxi, I::lineup, I::roll, I::vr, I::vx, I::vy, I::cleanup, I::climb,
                            I::departure, I::abort, I::land_ahead, I::below_turnback, I::turnback}));
  // Keeps the tower frequency and sets both flags: tower, v1 and ifr join the list at their own
  // places, making 17 items.
  TakeoffBriefingData twin = cessna();
  twin.ifr = true;
  twin.multi_engine = true;
  EXPECT_EQ(items_of(check_items({}, twin, Language::English)),
            (std::vector<I>{I::runway, I::taxi, I::lineup, I::roll, I::tower, I::vr, I::vx, I::vy, I::v1, I::cleanup,
                            I::climb, I::departure, I::ifr, I::abort, I::land_ahead, I::below_turnback,
                            I::turnback}));
}

TEST(BriefingCheck, RunwayDesignators) {
  // Hides the outer Case inside this test.
  struct Case {
    const char* text;
    RunwayDesignator expected;
  };
  // Number 0 stands for no usable number: an empty text, letters alone, or digits too large to
  // hold. In "09l" the leading zero goes and the letter becomes upper case, and the space in "16
  // R" is skipped.
  const std::vector<Case> cases = {
      {"09l", {9, "L"}},     {"9L", {9, "L"}},     {"27", {27, ""}},  {"36C", {36, "C"}},
      {"", {0, ""}},         {"LR", {0, "LR"}},    {"99999999999", {0, ""}}, {"16 R", {16, "R"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_runway_designator(c.text), c.expected) << c.text;
}

// Puts a key in angle brackets in place of its wording, so the expected lines show which slots
// went through the lookup: "<side-right>" did, the figure "57" did not.
std::string key_text(std::string_view key) { return "<" + std::string(key) + ">"; }

TEST(BriefingCheck, AnswerLines) {
  // Statuses are mixed on purpose of the grouping: the lines below come out by kind of status, and
  // items of one kind keep the order they have here.
  const std::vector<CheckedItem> items = {
      {BriefingItem::runway, Correct{}},
      {BriefingItem::taxi, Omitted{}},
      {BriefingItem::vr, Wrong{"57", "54", FigureSource::efb_profile}},
      {BriefingItem::departure, Wrong{"", "zero eight zero", FigureSource::controller}},
      {BriefingItem::below_turnback, Wrong{"side-right", "side-left", FigureSource::simulator}},
      {BriefingItem::vy, NoFigure{"74", FigureSource::efb_profile}},
      {BriefingItem::vx, Unverified{"62"}},
      {BriefingItem::abort, Omitted{}},
      {BriefingItem::roll, Correct{}},
  };
  // The summary counts vy, named without its figure, as omitted: taxi, abort and vy make 3, though
  // the omitted line lists just the first two. The unverified vx is in none of the three counts. A
  // Wrong with nothing said takes the bare key and has no "said" slot.
  const std::vector<BriefingLine> expected = {
      {"check-summary", {{"correct", "2"}, {"wrong", "3"}, {"omitted", "3"}}},
      {"check-wrong", {{"item", "<item-vr>"}, {"said", "57"}, {"actual", "54"}, {"source", "<source-efb-profile>"}}},
      {"check-wrong-bare", {{"item", "<item-departure>"}, {"actual", "zero eight zero"}, {"source", "<source-controller>"}}},
      {"check-wrong",
       {{"item", "<item-below-turnback>"}, {"said", "<side-right>"}, {"actual", "<side-left>"}, {"source", "<source-simulator>"}}},
      {"check-no-figure", {{"item", "<item-vy>"}, {"actual", "74"}, {"source", "<source-efb-profile>"}}},
      {"check-omitted", {{"items", "<item-taxi>, <item-abort>"}}},
      {"check-unverified", {{"item", "<item-vx>"}, {"said", "62"}}},
      {"check-correct", {{"items", "<item-runway>, <item-roll>"}}},
  };
  // Compares the whole list, so the order of the lines is part of what is checked.
  EXPECT_EQ(check_lines(items, key_text), expected);

  // An unverified item does not stop the all-correct line, which here takes the place of the list
  // of correct items.
  const std::vector<CheckedItem> right = {{BriefingItem::runway, Correct{}}, {BriefingItem::vx, Unverified{"62"}}};
  EXPECT_EQ(check_lines(right, key_text),
            (std::vector<BriefingLine>{{"check-summary", {{"correct", "1"}, {"wrong", "0"}, {"omitted", "0"}}},
                                       {"check-unverified", {{"item", "<item-vx>"}, {"said", "62"}}},
                                       {"check-all-correct", {}}}));
  // Nothing said: every item omitted, the summary and the list.
  const auto silent = check_lines(check_items({}, cessna(), Language::English), key_text);
  // The entries are indexed below, so a wrong count must end the test first. Two lines also show
  // that no line is written for a kind of status without items.
  ASSERT_EQ(silent.size(), 2U);
  EXPECT_EQ(silent[0].slots.at("correct"), "0");
  EXPECT_EQ(silent[1].key, "check-omitted");
}

}  // namespace
}  // namespace avrel::copilot::briefing
