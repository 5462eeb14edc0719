// Instrument procedures from a CIFP file: records, legs, altitude constraints,
// runway and fix questions, and a failed read discarding the whole file.

#include <avrel/navdata/cifp.hpp>

#include <gtest/gtest.h>

#include "fake_xplane_root.hpp"

namespace {

using namespace avrel::navdata;
using namespace avrel::navdata::cifp;
using AK = AltitudeConstraint::Kind;

// A failed read is only recorded here and the caller gets an empty vector, so callers assert the
// size before they index into the result.
std::vector<CifpProcedure> read_cifp_fixture() {
  const std::string text = test::read_file(test::fixture_path("cifp/XXXX.dat"));
  MemoryReader reader(text);
  auto procedures = read_airport_procedures(reader);
  EXPECT_TRUE(procedures);
  return procedures.value_or(std::vector<CifpProcedure>{});
}

TEST(Cifp, ProceduresTransitionsAndLegs) {
  const auto procs = read_cifp_fixture();
  ASSERT_EQ(procs.size(), 3U);
  const CifpProcedure& sid = procs[0];
  EXPECT_EQ(sid.kind, ProcedureKind::Sid);
  EXPECT_EQ(sid.ident, "ABC1A");
  EXPECT_EQ(sid.route_type, "5");  // the later route type 6 is merged under the first
  ASSERT_EQ(sid.transitions.size(), 2U);
  EXPECT_EQ(sid.transitions[0].name, "RW27");
  ASSERT_EQ(sid.transitions[0].legs.size(), 2U);
  const CifpLeg& first = sid.transitions[0].legs[0];
  EXPECT_EQ(first.sequence, 10);
  EXPECT_EQ(first.path_terminator, "IF");
  EXPECT_EQ(first.fix, "ABCDE");
  EXPECT_EQ(first.fix_region, "XY");
  EXPECT_FALSE(first.turn_direction);
  EXPECT_FALSE(first.recommended_navaid);
  EXPECT_EQ(first.altitude.kind, AK::None);

  const CifpLeg& second = sid.transitions[0].legs[1];
  EXPECT_EQ(second.path_terminator, "TF");
  EXPECT_EQ(second.turn_direction, 'R');
  EXPECT_EQ(second.recommended_navaid, "VOR");
  EXPECT_EQ(second.course_deg, 270.5);
  EXPECT_EQ(second.distance_or_time, 5.0);
  // The second number matters for Between alone, which holds the lower altitude first; the other
  // kinds leave it 0, and the comparison checks that too.
  EXPECT_EQ(second.altitude, (AltitudeConstraint{AK::AtOrAbove, 3000, 0}));
  EXPECT_EQ(second.speed_limit_kt, 250);

  const CifpLeg& third = sid.transitions[1].legs[0];
  EXPECT_EQ(third.turn_direction, 'L');
  // A value outside its range leaves the field empty instead of being adjusted, so 360.5 does not
  // wrap to 0.5. The leg itself is kept.
  EXPECT_FALSE(third.course_deg);        // 360.5
  EXPECT_FALSE(third.distance_or_time);  // 9999.9
  EXPECT_EQ(third.altitude, (AltitudeConstraint{AK::Between, 5000, 10000}));
  EXPECT_FALSE(third.speed_limit_kt);
  EXPECT_EQ(sid.transitions[1].legs[1].altitude, (AltitudeConstraint{AK::At, 1500, 0}));  // empty description

  // A SID and an approach with the same ident stay separate.
  const CifpProcedure& app = procs[1];
  EXPECT_EQ(app.kind, ProcedureKind::Approach);
  EXPECT_EQ(app.ident, "ABC1A");
  ASSERT_EQ(app.transitions.size(), 1U);
  EXPECT_EQ(app.transitions[0].legs[0].altitude, (AltitudeConstraint{AK::At, 3000, 0}));
  EXPECT_EQ(app.transitions[0].legs[1].altitude.kind, AK::None);

  const CifpProcedure& star = procs[2];
  EXPECT_EQ(star.transitions[0].legs[0].altitude.kind, AK::None);  // "FL 100"
  EXPECT_EQ(star.transitions[0].legs[1].altitude, (AltitudeConstraint{AK::AtOrBelow, 12000, 0}));
}

TEST(Cifp, AltitudeTexts) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> feet;
  };
  // Outer blanks are ignored but inner ones are not. A flight level is multiplied by 100, so FL100
  // gives 10000. FL99999999 would give 9,999,999,900, which does not fit in 32 bits, and the
  // answer is empty rather than a wrapped number.
  for (const Case& c : {Case{"05000", 5000}, Case{" FL100 ", 10000}, Case{"FL", std::nullopt},
                        Case{"FL 100", std::nullopt}, Case{"", std::nullopt}, Case{"-200", -200},
                        Case{"FL99999999", std::nullopt}, Case{"abc", std::nullopt}}) {
    EXPECT_EQ(parse_altitude(c.text), c.feet) << c.text;
  }
}

TEST(Cifp, RunwaysAndFixes) {
  const auto procs = read_cifp_fixture();
  ASSERT_EQ(procs.size(), 3U);
  const CifpProcedure& sid = procs[0];
  // Only the RW prefix is removed: RW27 becomes 27, while the B of 09B stays in the name.
  EXPECT_EQ(runway_transitions(sid), (std::vector<std::string>{"27", "09B"}));
  struct Case {
    const char* runway;
    bool known;
  };
  // A transition for 09B answers for both 09 and 09B. A plain 27 does not stand for 27L, and 9 is
  // not padded to 09.
  for (const Case& c : {Case{"27", true}, Case{"27L", false}, Case{"09", true}, Case{"09B", true}, Case{"9", false}}) {
    EXPECT_EQ(knows_runway(sid, c.runway), c.known) << c.runway;
  }
  // Removing a single trailing B would leave 09B here, so this row requires every trailing B to go
  // before the comparison with 09.
  CifpProcedure bb{"X", "5", {{"RW09BB", {}}}, ProcedureKind::Sid};
  EXPECT_TRUE(knows_runway(bb, "09"));
  EXPECT_TRUE(knows_runway(procs[2], "anything"));  // only fix transitions

  // ABCDE once although two transitions end legs there; the VA leg adds nothing.
  EXPECT_EQ(procedure_fix_names(sid), (std::vector<std::string>{"ABCDE", "FGHIJ"}));
  for (const char* pt : {"IF", "TF", "CF", "DF", "RF", "AF", "HF", "HM", "HA"}) {
    EXPECT_TRUE(ends_at_fix(pt)) << pt;
  }
  // The comparison is exact: lower-case "if" is refused although "IF" is accepted above.
  for (const char* pt : {"VA", "CA", "FM", "if", ""}) {
    EXPECT_FALSE(ends_at_fix(pt)) << pt;
  }
}

// Hands out the first part of a file, then fails.
class FailingReader final : public ByteReader {
 public:
  explicit FailingReader(std::string text) : text_(std::move(text)) {}
  // The first call hands over as much of the text as fits in the buffer and drops any rest. Each
  // later call returns the error, so a caller that reads on never meets a normal end of file.
  std::expected<std::size_t, IoError> read(std::span<char> buffer) override {
    if (done_) {
      return std::unexpected(IoError{std::make_error_code(std::errc::io_error), "could not read the test file."});
    }
    done_ = true;
    const std::size_t n = std::min(buffer.size(), text_.size());
    std::copy_n(text_.data(), n, buffer.data());
    return n;
  }

 private:
  std::string text_;
  bool done_ = false;
};

TEST(Cifp, ReadErrorDiscardsTheWholeFile) {
  // One complete record precedes the cut-off second one. Returning that first record would pass
  // off a partial file as a whole one, so the result must be the error alone.
  FailingReader reader("SID:010,5,ABC1A,RW27,ABCDE,XY,P,C,E  , ,   ,IF, , , , , , , , , , , , , , ;\nSID:02");
  const auto procs = read_airport_procedures(reader);
  ASSERT_FALSE(procs);
  EXPECT_EQ(procs.error().message, "could not read the test file.");
  // A file without any procedure record is a success with an empty list, which keeps "nothing
  // there" distinct from "could not be read".
  MemoryReader empty("RWY:RW27,x\n\n");
  const auto none = read_airport_procedures(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
