// The transit-run report: every record's edge cases read from text and from
// a parsed value (the two readers must agree), the exact written forms, the
// transcript limits, the size cap and the checks on a run fetched back.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_run.hpp"
#include "records_test_support.hpp"

namespace {

namespace tr = avrel::efb::transit_run;
namespace json = avrel::common::json;
using avrel::efb::EmergencyKind;
using avrel::efb::HoldEntry;

// Reads `input` through both readers; they must agree on success, on the
// record and on the failure's message (the text one may add a place).
template <class T, class FromText, class FromValue>
json::Result<T> read_both(std::string_view input, FromText from_text, FromValue from_value) {
  // The input goes through two independent routes: straight from text, and below through
  // json::parse followed by the value reader. Each rule of a record is therefore tested on both
  // without writing the row twice.
  auto by_text = from_text(input);
  auto parsed = json::parse(input);
  // Text that is not JSON at all gives no value to hand to the second reader, so the only demand
  // left is that the text reader refuses it too. Its result still goes back to the caller, which
  // can then check the message.
  if (!parsed) {
    EXPECT_FALSE(by_text.has_value()) << input;
    return by_text;
  }
  auto by_value = from_value(*parsed);
  // This function returns a value, so the fatal ASSERT_ macros, which return nothing, cannot be
  // used in it. The EXPECT lets execution go on after a mismatch, which is why the branches below
  // test both results again before touching a record or an error.
  EXPECT_EQ(by_text.has_value(), by_value.has_value()) << input;
  if (by_text && by_value) {
    EXPECT_EQ(*by_text, *by_value) << input;
  } else if (!by_text && !by_value) {
    // Only `message` is compared, because the text reader may also know where in the input it
    // failed and the value reader does not.
    EXPECT_EQ(by_text.error().message, by_value.error().message) << input;
  }
  return by_text;
}

using Row = efb_test::RoundTripRow;

// Each row through both readers, and back through the text one.
template <class T, class FromText, class FromValue, class Write>
void check_rows(const std::vector<Row>& rows, FromText from_text, FromValue from_value, Write write) {
  // The reader pair is wrapped in one lambda, so the row check sees a single reader. `from_text`
  // is passed again on its own for reading the written form back. A row's second text is either
  // the exact written form or `error: ` with the wording expected in the failure.
  efb_test::check_round_trip_rows(
      rows, [&](std::string_view input) { return read_both<T>(input, from_text, from_value); }, from_text, write);
}

// Not JSON on its own: the opening brace and the two required fields come from metrics_with, and
// the closing brace is here. The 32 keys stand in the order the writer must emit them, since the
// rows compare whole texts.
constexpr std::string_view all_null_metrics_tail =
    R"("altitudeDevMaxFt":null,"altitudeDevMeanFt":null,"headingDevMaxDeg":null,"speedDevMaxKt":null,)"
    R"("bankMaxDeg":null,"bankMeanDeg":null,"rolloutHeadingDeg":null,"lowestAltitudeFt":null,)"
    R"("readbackCorrect":null,"holdLaps":null,"reportDelayS":null,"landed":null,"speedBelowTargetMaxKt":null,)"
    R"("speedAboveTargetMaxKt":null,"courseDevMaxDots":null,"courseDevMeanDots":null,)"
    R"("glideslopeDevMaxDots":null,"arcDevMaxNm":null,"bankDevMaxDeg":null,"slipMaxDeg":null,)"
    R"("stallWarning":null,"recovered":null,"touchdownDistanceFt":null,"touchdownCentrelineFt":null,)"
    R"("touchdownVsFpm":null,"holdArrivalHeadingDeg":null,"holdEntryFlown":null,"holdOutboundMinS":null,)"
    R"("holdOutboundMaxS":null,"holdInboundMinS":null,"holdInboundMaxS":null,"holdSpeedMaxKt":null})";

// The written metrics with `key` set to `value` (all others null).
std::string metrics_with(std::string_view key, std::string_view value) {
  std::string tail(all_null_metrics_tail);
  // The opening quote is part of the search, so a key cannot match the end of a longer one. With
  // an empty key the search is for `"":null`, which does not occur in the tail, so
  // metrics_with("", "") gives the form with every optional field null.
  const std::string from = "\"" + std::string(key) + "\":null";
  const auto at = tail.find(from);
  if (at != std::string::npos) tail.replace(at, from.size(), "\"" + std::string(key) + "\":" + std::string(value));
  // The duration and sample count are fixed at 12 and 3, so each row that expects success has to
  // use those two numbers in its input.
  return R"({"durationS":12,"samples":3,)" + tail;
}

TEST(TransitStepMetrics, EdgeCases) {
  // Absent and null optional fields are written alike, as null. Unknown keys are skipped and names
  // are case-sensitive, so `DurationS` is ignored in one row and leaves `durationS` missing in
  // another. Integer fields refuse 3.0 and 1e3 although the numbers are whole, while a floating
  // field accepts 1 and writes it as 1.0. Limits are tried on both sides: -2147483648 is read,
  // -2147483649 is not. An enum may be a string or an object with exactly one key whose value is
  // null.
  const std::vector<Row> rows = {
      {R"({"durationS":12,"samples":3})", metrics_with("", "")},
      {R"({"samples":3,"durationS":12,"note":{"a":[1,2]},"DurationS":5})", metrics_with("", "")},
      {R"({"durationS":12,"samples":3,"altitudeDevMaxFt":null})", metrics_with("", "")},
      {R"({"durationS":12,"samples":3,"holdLaps":3})", metrics_with("holdLaps", "3")},
      {R"({"durationS":12,"samples":3,"lowestAltitudeFt":-35})", metrics_with("lowestAltitudeFt", "-35")},
      {R"({"durationS":12,"samples":3,"touchdownVsFpm":-2147483648})",
       metrics_with("touchdownVsFpm", "-2147483648")},
      {R"({"durationS":12,"samples":3,"courseDevMaxDots":1})", metrics_with("courseDevMaxDots", "1.0")},
      {R"({"durationS":12,"samples":3,"slipMaxDeg":2.5e-1})", metrics_with("slipMaxDeg", "0.25")},
      {R"({"durationS":12,"samples":3,"holdEntryFlown":"offset"})", metrics_with("holdEntryFlown", "\"offset\"")},
      {R"({"durationS":12,"samples":3,"holdEntryFlown":{"offset":null}})",
       metrics_with("holdEntryFlown", "\"offset\"")},
      {R"({"durationS":12,"samples":3,"landed":false})", metrics_with("landed", "false")},
      {R"({"durationS":12})", "error: missing field `samples`"},
      {R"({"DurationS":12,"samples":3})", "error: missing field `durationS`"},
      {R"({})", "error: missing field `durationS`"},
      {R"({"durationS":null,"samples":3})", "error: u32"},
      {R"({"durationS":1,"samples":3,"holdLaps":3.0})", "error: u32"},
      {R"({"durationS":1,"samples":3,"holdLaps":-1})", "error: u32"},
      {R"({"durationS":1,"samples":3,"holdLaps":4294967296})", "error: u32"},
      {R"({"durationS":1,"samples":3,"holdLaps":1e3})", "error: u32"},
      {R"({"durationS":1,"samples":3,"lowestAltitudeFt":2147483648})", "error: i32"},
      {R"({"durationS":1,"samples":3,"lowestAltitudeFt":-2147483649})", "error: i32"},
      {R"({"durationS":1,"samples":3,"courseDevMaxDots":"1"})", "error: f64"},
      {R"({"durationS":1,"samples":3,"landed":1})", "error: a boolean"},
      {R"({"durationS":1,"samples":3,"holdEntryFlown":"teardrop"})", "error: unknown variant `teardrop`"},
      {R"({"durationS":1,"samples":3,"holdEntryFlown":"Offset"})", "error: unknown variant `Offset`"},
      {R"({"durationS":1,"samples":3,"holdEntryFlown":{"offset":1}})", "error: unit variant"},
      {R"({"durationS":1,"samples":3,"holdEntryFlown":{"offset":null,"direct":null}})", "error: map with a single key"},
      {R"({"durationS":1,"samples":3,"samples":3})", "error: duplicate field `samples`"},
      {R"([1,2])", "error: struct StepMetrics"},
      {R"(null)", "error: struct StepMetrics"},
  };
  check_rows<tr::StepMetrics>(
      rows, [](std::string_view t) { return tr::read_step_metrics(t); },
      [](const json::Value& v) { return tr::step_metrics_from_value(v); },
      [](const tr::StepMetrics& m, std::string& out) { tr::write_step_metrics(m, out); });

  // JSON has no spelling for NaN or infinity, so these cases cannot come from an input row and are
  // set on the record directly.
  tr::StepMetrics m;
  m.course_dev_max_dots = std::nan("");
  m.slip_max_deg = std::numeric_limits<double>::infinity();
  std::string out;
  tr::write_step_metrics(m, out);
  EXPECT_NE(out.find(R"("courseDevMaxDots":null)"), std::string::npos);
  EXPECT_NE(out.find(R"("slipMaxDeg":null)"), std::string::npos);
  // Once written as null, a non-finite number comes back as an absent one. The output stays
  // readable, but this is a case where the record read back differs from the one written.
  auto back = tr::read_step_metrics(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->course_dev_max_dots.has_value());
  EXPECT_FALSE(back->slip_max_deg.has_value());

  // Field indexes follow the written order from 0: two required fields, then the 32 of the tail,
  // so the last one is 2 + 32 - 1 = 33. Inserting a field before the end moves the indexes after
  // it. The lookup is case-sensitive and gives nullopt for a name it does not know.
  EXPECT_EQ(tr::step_metrics_field("durationS"), 0U);
  EXPECT_EQ(tr::step_metrics_field("holdSpeedMaxKt"), 33U);
  EXPECT_EQ(tr::step_metrics_field("holdspeedmaxkt"), std::nullopt);
}

// `stepRev` is not here: unlike the other optional fields, it is left out when absent instead of
// being written as null. The new-run test also builds on this text and replaces the two characters
// at offset 11, the `s1`, so the beginning must keep its shape.
constexpr std::string_view pending_written =
    R"({"stepId":"s1","status":"pending","issuedAt":null,"completedAt":null,"completedBy":null,"said":null,)"
    R"("refusal":null,"detail":null,"metrics":null})";

TEST(TransitStepProgress, EdgeCases) {
  // The short form is used as input only. When the step is written, the nested metrics come out
  // with all their keys, as metrics_with("", "") gives them.
  const std::string metrics_text = R"({"durationS":12,"samples":3})";
  // A `stepRev` of 0 must be written, because it is not the same as an absent one; a null counts
  // as absent. The rows that expect it cut the closing brace off pending_written and add the key
  // with a new brace. A `said` of 450 characters passes whole, so the 300-character limit of
  // transcript lines does not apply to it. The row with a null `stepId` asks only for a failure
  // and leaves the wording open.
  const std::vector<Row> rows = {
      {R"({"stepId":"s1","status":"pending"})", std::string(pending_written)},
      {R"({"status":"pending","stepId":"s1","completedBy":null,"list":[1,{"a":2}],"stepRev":null})",
       std::string(pending_written)},
      {R"({"stepId":"s1","status":"pending","stepRev":0})",
       std::string(pending_written.substr(0, pending_written.size() - 1)) + R"(,"stepRev":0})"},
      {R"({"stepId":"s1","status":"pending","stepRev":4294967295})",
       std::string(pending_written.substr(0, pending_written.size() - 1)) + R"(,"stepRev":4294967295})"},
      {R"({"stepId":"s2","status":{"done":null},"issuedAt":"a","completedAt":"b","completedBy":"auto","said":"x",)"
       R"("refusal":"r","detail":"d","metrics":)" + metrics_text + "}",
       R"({"stepId":"s2","status":"done","issuedAt":"a","completedAt":"b","completedBy":"auto","said":"x",)"
       R"("refusal":"r","detail":"d","metrics":)" + metrics_with("", "") + "}"},
      {R"({"stepId":"s1","status":"pending","said":")" + std::string(450, 'w') + R"("})",
       R"({"stepId":"s1","status":"pending","issuedAt":null,"completedAt":null,"completedBy":null,"said":")" +
           std::string(450, 'w') + R"(","refusal":null,"detail":null,"metrics":null})"},
      {R"({"stepId":"s1","status":"pending","stepRev":-1})", "error: u32"},
      {R"({"stepId":"s1","status":"pending","stepRev":1.5})", "error: u32"},
      {R"({"stepId":"s1","status":"pending","stepRev":2.0})", "error: u32"},
      {R"({"stepId":"s1","status":"pending","stepRev":4294967296})", "error: u32"},
      {R"({"stepId":"s1","status":"Done"})", "error: unknown variant `Done`, expected one of `pending`"},
      {R"({"stepId":"s1","status":{"done":1}})", "error: unit variant"},
      {R"({"stepId":"s1","status":"done","completedBy":"Auto"})", "error: unknown variant `Auto`"},
      {R"({})", "error: missing field `stepId`"},
      {R"({"stepId":"s1"})", "error: missing field `status`"},
      {R"({"stepId":null,"status":"done"})", "error: "},
      {R"({"stepId":"a","stepId":"b","status":"done"})", "error: duplicate field `stepId`"},
      {R"({"stepId":"s","status":"done","metrics":{"durationS":1}})", "error: missing field `samples`"},
  };
  check_rows<tr::StepProgress>(
      rows, [](std::string_view t) { return tr::read_step_progress(t); },
      [](const json::Value& v) { return tr::step_progress_from_value(v); },
      [](const tr::StepProgress& s, std::string& out) { tr::write_step_progress(s, out); });
}

TEST(TransitInterrupt, EdgeCases) {
  // An emergency name that is not known is read as `unknown` and written back as that, so the
  // original word is lost but the rest of the interrupt survives. The leniency covers names only:
  // a number, or an object whose value is not null, still fails. `outcome` has no such fallback,
  // and `lost` is an error. Engine 0 is a real value and must stay distinct from null.
  const std::vector<Row> rows = {
      {R"({"at":"t","kind":"positionRequest"})",
       R"({"at":"t","kind":"positionRequest","stepId":null,"emergency":null,"engine":null,"respondedAt":null,)"
       R"("restoredAt":null,"outcome":null})"},
      {R"({"at":"t","kind":"emergency","emergency":"engineFire","engine":0,"outcome":{"notDeclared":null}})",
       R"({"at":"t","kind":"emergency","stepId":null,"emergency":"engineFire","engine":0,"respondedAt":null,)"
       R"("restoredAt":null,"outcome":"notDeclared"})"},
      {R"({"at":"t","kind":"emergency","emergency":"engineMeltdown","stepId":"s3"})",
       R"({"at":"t","kind":"emergency","stepId":"s3","emergency":"unknown","engine":null,"respondedAt":null,)"
       R"("restoredAt":null,"outcome":null})"},
      {R"({"at":"t","kind":"emergency","emergency":{"Turbulence":null}})",
       R"({"at":"t","kind":"emergency","stepId":null,"emergency":"unknown","engine":null,"respondedAt":null,)"
       R"("restoredAt":null,"outcome":null})"},
      {R"({"at":"t","kind":"emergency","emergency":5})", "error: expected string or map"},
      {R"({"at":"t","kind":"emergency","emergency":{"engineFire":true}})", "error: unit variant"},
      {R"({"at":"t","kind":"emergency","engine":4294967296})", "error: u32"},
      {R"({"at":"t","kind":"emergency","outcome":"lost"})", "error: unknown variant `lost`"},
      {R"({})", "error: missing field `at`"},
      {R"({"at":"t"})", "error: missing field `kind`"},
  };
  check_rows<tr::Interrupt>(
      rows, [](std::string_view t) { return tr::read_interrupt(t); },
      [](const json::Value& v) { return tr::interrupt_from_value(v); },
      [](const tr::Interrupt& i, std::string& out) { tr::write_interrupt(i, out); });
}

TEST(TransitEmergencyKind, EveryKindAndTheFallback) {
  constexpr auto& names = avrel::efb::EnumTable<EmergencyKind>::names;
  // The index serves both as the enumerator's value and as the place of its name, so the table
  // must list the names in enumerator order, starting from 0. A kind added to the table is covered
  // without touching this loop.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto kind = static_cast<EmergencyKind>(i);
    std::string out;
    tr::write_emergency_kind(kind, out);
    EXPECT_EQ(out, "\"" + std::string(names[i]) + "\"");
    EXPECT_EQ(tr::read_emergency_kind(out).value(), kind);
    // The writer gives the plain string form, so the object form, which readers must accept as
    // well, is built by hand.
    EXPECT_EQ(tr::read_emergency_kind("{\"" + std::string(names[i]) + "\":null}").value(), kind);
    EXPECT_EQ(tr::emergency_kind_index(names[i]), kind);
  }
  struct KindRow {
    std::string_view input;
    // nullopt means that both readers must fail. That differs from EmergencyKind::unknown, which
    // is a successful reading.
    std::optional<EmergencyKind> expected;
  };
  // The empty string and a name in the wrong case fall back to `unknown`, since any string is
  // taken as a name. An object must have exactly one key with a null value: none, two, or `true`
  // as the value is a failure, even if the key is a known name.
  const std::vector<KindRow> rows = {
      {R"("engineFire")", EmergencyKind::engineFire},
      {R"({"engineFire":null})", EmergencyKind::engineFire},
      {R"("unknown")", EmergencyKind::unknown},
      {R"("")", EmergencyKind::unknown},
      {R"("EngineFire")", EmergencyKind::unknown},
      {R"("engineFailureAfterTakeOff")", EmergencyKind::unknown},
      {R"({"iceOnWings":null})", EmergencyKind::unknown},
      {R"({"engineFire":true})", std::nullopt},
      {R"({"engineFire":null,"turbulence":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(7)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["engineFire"])", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto by_text = tr::read_emergency_kind(row.input);
    auto parsed = json::parse(row.input);
    ASSERT_TRUE(parsed.has_value());
    auto by_value = tr::emergency_kind_from_value(*parsed);
    // These two are fatal because the comparison below dereferences both results; a reader that
    // failed when a kind was expected would have nothing to dereference.
    ASSERT_EQ(by_text.has_value(), row.expected.has_value());
    ASSERT_EQ(by_value.has_value(), row.expected.has_value());
    if (row.expected) {
      EXPECT_EQ(*by_text, *row.expected);
      EXPECT_EQ(*by_value, *row.expected);
    }
  }
  // The two kinds look related but fall on different sides: losing the alternator counts as an
  // engine kind, an electrical failure does not.
  EXPECT_TRUE(tr::is_engine_kind(EmergencyKind::alternatorFailure));
  EXPECT_FALSE(tr::is_engine_kind(EmergencyKind::electricalFailure));
  EXPECT_TRUE(tr::awaits_declaration(EmergencyKind::partialPower));
  EXPECT_FALSE(tr::awaits_declaration(EmergencyKind::windIncrease));
  EXPECT_FALSE(tr::awaits_declaration(EmergencyKind::unknown));
}

TEST(TransitEnumTexts, IndexesAndTheirFailures) {
  // The names are matched as spelled, and the spelling differs by enum: `plan_invalid` has an
  // underscore, `notDeclared` a capital. The enumerator `auto_` has a trailing underscore because
  // `auto` is a C++ keyword; its text is still `auto`.
  EXPECT_EQ(tr::abort_reason_index("plan_invalid").value(), avrel::efb::AbortReason::plan_invalid);
  EXPECT_EQ(tr::completed_by_index("auto").value(), avrel::efb::CompletedBy::auto_);
  EXPECT_EQ(tr::interrupt_outcome_index("notDeclared").value(), avrel::efb::InterruptOutcome::notDeclared);
  EXPECT_EQ(tr::line_speaker_index("atc").value(), avrel::efb::LineSpeaker::atc);
  EXPECT_EQ(tr::step_status_index("abandoned").value(), avrel::efb::StepStatus::abandoned);
  // The whole message is compared, so these two checks also pin the full list of variants and its
  // order. Adding or moving a variant of either enum changes the expected text here.
  EXPECT_EQ(tr::run_status_index("Aborted").error().message,
            "unknown variant `Aborted`, expected one of `in_progress`, `completed`, `aborted`");
  EXPECT_EQ(tr::completed_by_index("x").error().message,
            "unknown variant `x`, expected one of `readback`, `report`, `auto`, `efb`, `pilot`");
}

// The closing brace is left off on purpose so that run_with can append more fields. Used alone,
// this is not valid JSON.
constexpr std::string_view minimal_run =
    R"({"id":"run-1","schema":1,"source":"avrelatc-plugin","planId":"p1","status":"in_progress",)"
    R"("startedAt":"2025-01-31T14:05:09.250Z","currentStepIndex":0)";

// `extra` must be empty or start with a comma. A key that minimal_run already holds becomes a
// duplicate, which several rows use to provoke that error.
std::string run_with(std::string_view extra) { return std::string(minimal_run) + std::string(extra) + "}"; }

// What the writer makes of minimal_run: missing optional fields become null, missing lists become
// empty, the aircraft becomes an object of nulls and the dropped count becomes 0.
constexpr std::string_view minimal_run_written =
    R"({"id":"run-1","schema":1,"source":"avrelatc-plugin","planId":"p1","planUpdatedAt":null,"planName":null,)"
    R"("sessionId":null,"status":"in_progress","abortReason":null,"startedAt":"2025-01-31T14:05:09.250Z",)"
    R"("endedAt":null,"pluginVersion":null,"language":null,"aircraft":{"registration":null,"icaoType":null},)"
    R"("currentStepIndex":0,"steps":[],"interrupts":[],"transcript":[],"transcriptDropped":0})";

TEST(TransitRunRecord, EdgeCases) {
  std::string aborted = std::string(minimal_run_written);
  aborted.replace(aborted.find(R"("status":"in_progress","abortReason":null)"),
                  std::string_view(R"("status":"in_progress","abortReason":null)").size(),
                  R"("status":"aborted","abortReason":"emergency")");
  // For `aircraft`, `steps` and `transcriptDropped`, absent and null are different: absent gives
  // the default, null is an error. Optional fields such as `abortReason` accept both. In the row
  // with a second `status` of `x`, the duplicate is reported and not the unknown variant, so the
  // repeated key is noticed before its value is judged.
  const std::vector<Row> rows = {
      {run_with(""), std::string(minimal_run_written)},
      {run_with(R"(,"abortReason":null,"aircraft":{},"note":[1,{"x":2}],"extra":7)"), std::string(minimal_run_written)},
      {run_with(R"(,"status":"x")"), "error: duplicate field `status`"},
      {std::string(R"({"id":"run-1","schema":1,"source":"s","planId":"p1","status":"aborted","abortReason":)"
                   R"({"emergency":null},"startedAt":"2025-01-31T14:05:09.250Z","currentStepIndex":0})"),
       [] {
         std::string s(minimal_run_written);
         // The counts are the lengths of the replaced pieces: 17 for the quoted source, 41 for the
         // status and abort reason together. They must change with those pieces. If a piece is no
         // longer found, `replace` gets npos as its position and throws, so the mismatch does not
         // pass unseen.
         s.replace(s.find("\"avrelatc-plugin\""), 17, "\"s\"");
         s.replace(s.find(R"("status":"in_progress","abortReason":null)"), 41,
                   R"("status":"aborted","abortReason":"emergency")");
         return s;
       }()},
      {run_with(R"(,"currentStepIndex":1)"), "error: duplicate field `currentStepIndex`"},
      {R"({"id":"r","schema":1,"source":"s","planId":"p","status":"completed","startedAt":"t"})",
       "error: missing field `currentStepIndex`"},
      {R"({"schema":1})", "error: missing field `id`"},
      {run_with(R"(,"aircraft":null)"), "error: struct RunAircraft"},
      {run_with(R"(,"steps":null)"), "error: a sequence"},
      {run_with(R"(,"transcriptDropped":null)"), "error: u32"},
      {run_with(R"(,"transcriptDropped":3.0)"), "error: u32"},
      {R"({"id":"r","schema":4294967296,"source":"s","planId":"p","status":"completed","startedAt":"t","currentStepIndex":0})",
       "error: u32"},
      {R"({"id":"r","schema":1,"source":"s","planId":"p","status":"completed","startedAt":"t","currentStepIndex":-1})",
       "error: u64"},
      {R"({"id":"r","schema":1,"source":"s","planId":"p","status":"Completed","startedAt":"t","currentStepIndex":0})",
       "error: unknown variant `Completed`"},
      {R"({"id":"r","id":"r","schema":1})", "error: duplicate field `id`"},
      {run_with(R"(,"transcript":[{"at":"t","text":"x"}])"), "error: missing field `who`"},
      {run_with(R"(,"interrupts":[{"at":"t","kind":"emergency","emergency":"noSuchKind"}])"),
       [] {
         std::string s(minimal_run_written);
         // 15 is the length of `"interrupts":[]`. The lenient reading of emergency names must also
         // hold for an interrupt nested in a run, or one new kind would make the whole run
         // unreadable.
         s.replace(s.find(R"("interrupts":[])"), 15,
                   R"("interrupts":[{"at":"t","kind":"emergency","stepId":null,"emergency":"unknown","engine":null,)"
                   R"("respondedAt":null,"restoredAt":null,"outcome":null}])");
         return s;
       }()},
      {"\"run\"", "error: struct TransitRun"},
      {"[]", "error: struct TransitRun"},
  };
  check_rows<tr::TransitRun>(
      rows, [](std::string_view t) { return tr::read_run(t); },
      [](const json::Value& v) { return tr::run_from_value(v); },
      [](const tr::TransitRun& r, std::string& out) { tr::write_run(r, out); });

  // run_with adds a second `currentStepIndex`, so the first has to be cut out or the read would
  // fail as a duplicate. Its offset is the same as in minimal_run, which begins the text, and
  // `,"currentStepIndex":0` is 21 characters long.
  auto big = tr::read_run(run_with(R"(,"currentStepIndex":18446744073709551615)").replace(
      std::string(minimal_run).find(R"(,"currentStepIndex":0)"), 21, ""));
  ASSERT_TRUE(big.has_value()) << big.error().text();
  // 18446744073709551615 is 2^64 - 1. A double cannot hold it exactly, so this also shows that the
  // number is not taken through floating point on the way.
  EXPECT_EQ(big->current_step_index, std::numeric_limits<std::uint64_t>::max());

  std::string line_out;
  auto line = tr::read_run_line(R"({"at":"t","who":"atc","text":"hello"})");
  ASSERT_TRUE(line.has_value());
  tr::write_run_line(*line, line_out);
  // The optional `station` and `stepId` are written as null in their fixed places, not left out.
  EXPECT_EQ(line_out, R"({"at":"t","who":"atc","station":null,"text":"hello","stepId":null})");
  EXPECT_EQ(tr::read_run_aircraft("{}").value(), tr::RunAircraft{});
}

TEST(TransitRunRecord, NewRunIsWrittenWithAllNineteenKeys) {
  tr::PlanFacts plan;
  plan.plan_id = "plan-7";
  plan.plan_name = "Circuits";
  plan.step_ids = {"s1", "s2"};
  // A new run gets one pending step for each step id, in the plan's order, and starts in progress
  // at step index 0.
  auto run = tr::new_run("run-42", plan, "2025-01-31T14:05:09.250Z");
  std::string out;
  tr::write_run(run, out);
  // The second step is the same pending text with the two characters at offset 11 changed from
  // `s1` to `s2`; `{"stepId":"` before them is 11 characters long.
  EXPECT_EQ(out,
            R"({"id":"run-42","schema":1,"source":"avrelatc-plugin","planId":"plan-7","planUpdatedAt":null,)"
            R"("planName":"Circuits","sessionId":null,"status":"in_progress","abortReason":null,)"
            R"("startedAt":"2025-01-31T14:05:09.250Z","endedAt":null,"pluginVersion":null,"language":null,)"
            R"("aircraft":{"registration":null,"icaoType":null},"currentStepIndex":0,"steps":[)" +
                std::string(pending_written) + "," +
                std::string(pending_written).replace(11, 2, "s2") +
                R"(],"interrupts":[],"transcript":[],"transcriptDropped":0})");
  EXPECT_EQ(tr::read_run(out).value(), run);
  EXPECT_TRUE(nlohmann::json::accept(out));

  struct AttachRow {
    std::string_view language;
    std::optional<std::string> kept;
  };
  for (const auto& row : std::vector<AttachRow>{{"en", "en"}, {"es", "es"}, {"EN", std::nullopt}, {"pt", std::nullopt}}) {
    auto attached = run;
    // The copy starts with an old language so that a refused one is seen to clear the field. With
    // an empty field, `EN` and `pt` would give the same result even if attaching left the old
    // value in place.
    attached.language = "stale";
    tr::attach_to_session(attached, "1738332309250-abcdef01", "2.41.0-beta", row.language);
    EXPECT_EQ(attached.session_id, "1738332309250-abcdef01");
    EXPECT_EQ(attached.plugin_version, "2.41.0-beta");
    EXPECT_EQ(attached.language, row.kept) << row.language;
  }

  // A broken byte from the executor is written as U+FFFD, so the outbox file
  // still reads back.
  auto broken = run;
  // Two ways for text to be broken: 0xC3 opens a two-byte character that never gets its second
  // byte, and 0xFF below cannot occur in UTF-8 at all. Each must become one U+FFFD, the bytes EF
  // BF BD.
  broken.steps[0].said = "climb \xC3";
  broken.plan_name = "Circuits \xFF";
  std::string broken_text;
  tr::write_run(broken, broken_text);
  // nlohmann's parser refuses ill-formed UTF-8 inside strings, so this fails if a raw bad byte
  // reaches the output.
  EXPECT_TRUE(nlohmann::json::accept(broken_text));
  auto broken_back = tr::read_run(broken_text);
  ASSERT_TRUE(broken_back.has_value()) << broken_back.error().text();
  EXPECT_EQ(broken_back->plan_name, "Circuits \xEF\xBF\xBD");
  EXPECT_EQ(broken_back->steps[0].said, "climb \xEF\xBF\xBD");

  // A fetched run is resumed if it is still in progress and belongs to the plan in hand. The same
  // plan with a completed status gives a different verdict, so both facts have to be looked at.
  EXPECT_EQ(tr::judge_remote_run(run, "plan-7"), tr::RemoteVerdict::resume);
  EXPECT_EQ(tr::judge_remote_run(run, "plan-8"), tr::RemoteVerdict::another_plan);
  auto ended = run;
  ended.status = avrel::efb::RunStatus::completed;
  EXPECT_EQ(tr::judge_remote_run(ended, "plan-7"), tr::RemoteVerdict::ended_on_the_efb);
}

// Fills in the time, speaker and text and leaves the rest at its defaults. The text is not trimmed
// or shortened here; that is the work of push_line, so lines put directly into a transcript keep
// it as given.
tr::RunLine line_of(std::string text) {
  tr::RunLine l;
  l.at = "2025-01-31T14:05:09.250Z";
  l.who = avrel::efb::LineSpeaker::pilot;
  l.text = std::move(text);
  return l;
}

TEST(TransitRunRecord, TranscriptLimits) {
  tr::TransitRun run = tr::new_run("run-1", {}, "t");
  std::string long_text;
  for (int i = 0; i < 301; ++i) long_text += "\xC3\xB1";  // 301 characters, 602 bytes
  // The surrounding spaces and the newline are trimmed before the length is judged, so 301
  // characters remain, one over the limit.
  tr::push_line(run, line_of("  " + long_text + "\n"));
  ASSERT_EQ(run.transcript.size(), 1U);
  // The limit is 300 characters, not bytes, and the ellipsis counts as one of them: 299 two-byte
  // characters and a three-byte ellipsis make 601 bytes. Cutting by bytes could split a character
  // in the middle.
  EXPECT_EQ(run.transcript[0].text.size(), 299U * 2 + 3);
  EXPECT_TRUE(run.transcript[0].text.ends_with("\xC3\xB1\xE2\x80\xA6"));
  // Exactly 300 characters fit, so nothing is cut and no ellipsis is added.
  tr::push_line(run, line_of(std::string(300, 'x')));
  EXPECT_EQ(run.transcript[1].text, std::string(300, 'x'));
  tr::push_line(run, line_of("bad \xFF byte"));
  EXPECT_EQ(run.transcript[2].text, "bad \xEF\xBF\xBD byte");
  // The bytes E3 80 80 are U+3000, the ideographic space, so trimming has to know more than the
  // ASCII white space.
  tr::push_line(run, line_of(" \t\xE3\x80\x80 "));
  EXPECT_EQ(run.transcript.size(), 3U) << "a text of only white space adds nothing";

  // Three lines are already there, and 3 + 597 = 600 fills the transcript exactly without dropping
  // one.
  for (int i = 0; i < 597; ++i) tr::push_line(run, line_of("line " + std::to_string(i)));
  EXPECT_EQ(run.transcript.size(), 600U);
  EXPECT_EQ(run.transcript_dropped, 0U);
  // The next line pushes out the oldest, the shortened one, so the line of 300 `x` is now in
  // front. The size stays at 600 and the count records the loss.
  tr::push_line(run, line_of("line 601"));
  EXPECT_EQ(run.transcript.size(), 600U);
  EXPECT_EQ(run.transcript_dropped, 1U);
  EXPECT_EQ(run.transcript.front().text, std::string(300, 'x'));
  EXPECT_EQ(run.transcript.back().text, "line 601");

  // 4294967295 is the largest 32-bit count. One more drop must leave it there, as wrapping would
  // turn it into 0 and claim that nothing was lost.
  run.transcript_dropped = 4294967295U;
  tr::push_line(run, line_of("one more"));
  EXPECT_EQ(run.transcript_dropped, 4294967295U);
}

TEST(TransitRunRecord, SizeCapDropsTenthsOnACopy) {
  tr::TransitRun run = tr::new_run("run-1", {}, "t");
  // The lines go in directly, without push_line. Each starts with its number, so a test that
  // dropped the wrong lines would give a different text, not just one of the same length.
  for (int i = 0; i < 25; ++i) run.transcript.push_back(line_of(std::to_string(i) + std::string(200, 'a')));
  const tr::TransitRun before = run;
  std::string full;
  tr::write_run(run, full);

  // Each cap gives the lines that must remain: 25 → 22 → 19 → 17 → 15 ...
  struct CapRow {
    std::size_t remaining;
  };
  // Each pass drops a tenth of the lines still there, rounded up: 25 loses 3, 22 loses 3, 19 loses
  // 2, and from 9 on the loss is 1. The tenth is taken from what remains, not from the first 25.
  const std::vector<CapRow> rows = {{25}, {22}, {19}, {17}, {15}, {13}, {11}, {9}, {8}, {7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remaining);
    tr::TransitRun expected = run;
    const std::size_t dropped = 25 - row.remaining;
    // The oldest lines go first, and the dropped count in the written text must say how many went,
    // so both are set before the expected text is made.
    expected.transcript.erase(expected.transcript.begin(), expected.transcript.begin() + static_cast<std::ptrdiff_t>(dropped));
    expected.transcript_dropped = static_cast<std::uint32_t>(dropped);
    std::string fitting;
    tr::write_run(expected, fitting);
    // The cap is the exact size of the expected text. Equal size must therefore count as fitting,
    // and the pass before, at least one line of over 200 characters longer, must not.
    const std::string got = tr::encode_capped(run, fitting.size());
    EXPECT_EQ(got, fitting);
    EXPECT_EQ(run, before) << "the run in memory keeps every line";
  }

  // Five lines: one per pass.
  tr::TransitRun small = tr::new_run("run-2", {}, "t");
  // A tenth of five is less than one line. Rounding up still drops one; rounding down would drop
  // none and the text would never get smaller.
  for (int i = 0; i < 5; ++i) small.transcript.push_back(line_of(std::string(100, 'b')));
  tr::TransitRun four = small;
  four.transcript.erase(four.transcript.begin());
  four.transcript_dropped = 1;
  std::string four_text;
  tr::write_run(four, four_text);
  EXPECT_EQ(tr::encode_capped(small, four_text.size()), four_text);

  // Run out of lines: the last text is given although it is too large.
  tr::TransitRun empty_copy = small;
  empty_copy.transcript.clear();
  // With a cap of 10 bytes the passes go on until all five lines are gone, and the count says 5.
  // The bare run is still larger than the cap and is returned all the same, so a caller cannot
  // take the cap as a guarantee.
  empty_copy.transcript_dropped = 5;
  std::string empty_text;
  tr::write_run(empty_copy, empty_text);
  EXPECT_EQ(tr::encode_capped(small, 10), empty_text);

  // The counter saturates.
  small.transcript_dropped = 4294967294U;
  const std::string saturated = tr::encode_capped(small, 10);
  EXPECT_NE(saturated.find(R"("transcriptDropped":4294967295)"), std::string::npos);

  EXPECT_EQ(tr::encode_capped(run), full) << "a run under the cap is written whole";
}

TEST(TransitRunRecord, FetchedRunChecks) {
  struct FetchRow {
    std::string data;
    std::string_view asked;
    // nullopt means that the run is accepted. Otherwise the text is the complete error, compared
    // for equality.
    std::optional<std::string> error;
  };
  // The 10 characters of `"schema":1` are replaced to make a run that reads well but has another
  // schema number. The last row shows that a failure of the reader comes through with its own
  // message. The id in the data must equal the one asked for, so a well-formed run can still be
  // refused.
  const std::vector<FetchRow> rows = {
      {run_with(""), "run-1", std::nullopt},
      {run_with("").replace(std::string(minimal_run).find(R"("schema":1)"), 10, R"("schema":2)"), "run-1",
       "run schema 2 is not 1"},
      {run_with(""), "run-2", "run id run-1 is not run-2"},
      {R"({"id":"run-1"})", "run-1", "missing field `schema`"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data);
    auto v = json::parse(row.data);
    ASSERT_TRUE(v.has_value());
    auto got = tr::parse_run(*v, row.asked);
    if (row.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *row.error);
    } else {
      EXPECT_TRUE(got.has_value()) << got.error();
    }
  }

  struct IdRow {
    std::string_view id;
    bool valid;
  };
  // The shortest accepted id here has three characters and `ab` is too short. Dots and hyphens may
  // stand inside, but a hyphen may not come first, and spaces and slashes are refused. The long id
  // has exactly 128 characters, the greatest length allowed.
  for (const auto& row : std::vector<IdRow>{{"run-1", true},
                                            {"a.b", true},
                                            {"ab", false},
                                            {"-ab", false},
                                            {"a b", false},
                                            {"a/../b", false},
                                            {std::string_view("x12345678901234567890123456789012345678901234567890123456789"
                                                              "0123456789012345678901234567890123456789012345678901234567890"
                                                              "1234567"),
                                             true}}) {
    EXPECT_EQ(tr::is_record_id(row.id), row.valid) << row.id;
  }
  // One character over the limit. The letters themselves are acceptable, so only the length can be
  // the cause of the refusal.
  EXPECT_FALSE(tr::is_record_id(std::string(129, 'a')));
}

}  // namespace
