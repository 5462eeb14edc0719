// Any bytes as one controller instruction: the first byte picks the kind,
// the context's language and whether the aeroplane is on the ground; the
// rest fill the fields in order (a flag byte before each optional one, a
// length byte before each text). The same bytes then place an aircraft on a
// radar approach and make a transit clearance.

#include <avrel/atc/instruction.hpp>
#include <avrel/atc/transit.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Instructions in the cases name only the fields they carry.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace avrel::atc::instruction;
using avrel::navdata::cifp::AltitudeConstraint;
using avrel::navdata::cifp::CifpLeg;
using avrel::navdata::cifp::CifpProcedure;
using avrel::navdata::cifp::CifpTransition;
using avrel::navdata::cifp::ProcedureKind;

// A cursor over bytes it does not own, which must outlive it. `at_` never passes `size_`. Once the
// input is used up, numbers read as 0, texts as empty, choices as value 0 and optional fields as
// absent, so a short input still fills a whole instruction.
class InstructionBytes {
 public:
  InstructionBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
  // Every bit pattern is let through, so NaN, infinities and huge values reach the code under
  // test.
  double f64() {
    std::uint64_t bits = static_cast<std::uint64_t>(u32()) | (static_cast<std::uint64_t>(u32()) << 32);
    double out = 0.0;
    std::memcpy(&out, &bits, sizeof out);
    return out;
  }
  // The length is checked against the bytes left before anything is copied.
  std::string text() {
    std::size_t n = u8();
    // `at_` is at most `size_`, so the subtraction cannot wrap. A length byte of 200 with 5 bytes
    // left gives a text of 5; the longest possible is 255. The bytes need not be valid UTF-8.
    if (n > size_ - at_) n = size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  template <class E>
  E choice(std::uint8_t count) {
    // `count` must not be 0. The result runs from 0 to `count - 1`: a byte of 7 with a count of 3
    // gives 1.
    return static_cast<E>(u8() % count);
  }
  template <class F>
  auto maybe(F read) -> std::optional<decltype(read())> {
    // Only the flag's low bit counts. An absent field uses up that one byte, and `read` is not
    // called.
    if ((u8() & 1U) == 0) return std::nullopt;
    return read();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

Instruction read_instruction(std::size_t kind, InstructionBytes& b) {
  // These wrappers give `maybe` something to call. They hold `b` by reference, so all of them
  // advance the same cursor.
  auto txt = [&] { return b.text(); };
  auto u16 = [&] { return b.u16(); };
  auto u32 = [&] { return b.u32(); };
  auto f64 = [&] { return b.f64(); };
  auto turn = [&] { return b.choice<TurnSide>(2); };
  // The extra 1 keeps `APPROACH_KIND_MAX` itself within reach of the modulo.
  auto approach = [&] { return b.choice<ApproachKind>(APPROACH_KIND_MAX + 1); };
  auto category = [&] { return b.choice<PrecisionCategory>(3); };
  switch (kind) {
    // Braces evaluate their initialisers from left to right, so the fields take their bytes in the
    // order written. Parentheses would not promise that, and a saved input could then mean
    // something else under another compiler.
    case 0: return Holding{txt(), u16(), turn(), b.maybe(f64), b.maybe(u16), b.maybe([&] { return b.choice<HoldEntryKind>(3); }), b.maybe(u16), b.maybe(u32)};
    case 1: return CourseReversal{b.choice<CourseReversalKind>(6), txt(), u16(), turn(), b.maybe(f64), b.maybe(u32)};
    case 2: return Radial{txt(), u16(), b.choice<TrackSense>(2), b.maybe(u16), b.maybe(u16), b.maybe(u32)};
    case 3: return Bearing{txt(), u16(), b.choice<TrackSense>(2), b.maybe(u16), b.maybe(u32)};
    case 4: return Direct{txt(), b.maybe(u32)};
    case 5: return Approach{approach(), b.maybe(txt), b.maybe(category), b.maybe([&] { return b.choice<RnavMinimaKind>(3); }), b.maybe(txt), b.maybe(u32), b.maybe(u16), b.maybe(turn)};
    case 6: return Vectors{approach(), b.maybe(txt), b.maybe(category), b.maybe(u16), b.maybe(turn), b.maybe(u32)};
    case 7: return Circling{approach(), b.maybe(txt), txt(), b.maybe(turn)};
    case 8: return SideStep{approach(), b.maybe(txt), txt()};
    case 9: return MissedApproach{(b.u8() & 1U) != 0, b.maybe(u16), b.maybe(turn), b.maybe(u32)};
    case 10: return Departure{b.choice<DepartureKind>(3), b.maybe(txt), b.maybe(txt), b.maybe(txt), b.maybe(u32), b.maybe(txt)};
    case 11: return Arrival{b.maybe(txt), b.maybe(txt), b.maybe(txt), b.maybe(txt), b.maybe(u32)};
    case 12: return Divert{txt(), b.maybe(u32)};
    case 13: return DmeArc{txt(), u16(), b.choice<ArcSense>(2), b.maybe(u16), b.maybe(u16), b.maybe(u32)};
    case 14: return Heading{u16(), b.maybe(turn)};
    case 15: return Altitude{u32()};
    case 16: return Squawk{txt()};
    case 17: return Contact{u32()};
    case 18: return Report{b.choice<ReportKind>(9), b.maybe(txt), b.maybe(u16)};
    case 19: return Circuit{b.choice<CircuitActionKind>(6), b.maybe(txt), b.maybe(turn)};
    case 20: return GoAround{};
    case 21: return Landing{b.maybe(txt), b.choice<LandingClearanceKind>(4)};
    case 22: return Takeoff{b.maybe(txt)};
    case 23: return HoldPosition{};
    default: return Qnh{};
  }
}

// The constraint's last figure is always 0, so the `Between` leg of L11 holds 2000 and 0. Leg
// fields not set here keep their defaults.
CifpLeg fuzz_leg(std::string pt, std::string fix, AltitudeConstraint::Kind kind, std::int32_t feet) {
  CifpLeg l;
  l.path_terminator = std::move(pt);
  l.fix = std::move(fix);
  l.altitude = AltitudeConstraint{kind, feet, 0};
  return l;
}

// One fixed scene around Ezeiza that includes awkward cases on purpose of lookup: idents shared by
// several entries, transitions without legs or without a name, and a procedure with neither name
// nor transitions.
InstructionContext fuzz_context() {
  using K = AltitudeConstraint::Kind;
  InstructionContext c;
  c.region = "ar";
  c.callsign = "LV-ABC";
  c.station = "Ezeiza Approach";
  c.latitude = -34.57;
  c.longitude = -58.54;
  c.aircraft_altitude_ft = 4000;
  c.qnh_hpa = 1013;
  c.magnetic_variation_deg = -8.0;
  // EZE appears as VOR and DME, and PTA as VOR and NDB, so an ident alone does not settle which
  // entry is meant. EZE is also among the points.
  c.navaids = {{"EZE", -34.82, -58.54, 116500, 185, true, ContextNavaidKind::Vor},
               {"PTA", -34.98, -57.90, 113700, 0, false, ContextNavaidKind::Vor},
               {"PTA", -34.97, -57.90, 250, 81, false, ContextNavaidKind::Ndb},
               {"EZE", -34.82, -58.54, 116500, 185, true, ContextNavaidKind::Dme}};
  c.stations = {{"Ezeiza Approach", 119900}, {"Ezeiza Tower", 118600}};
  c.points = {{"ARSOT", -34.76, -58.90}, {"EZE", -34.82, -58.54}};
  c.procedures = {
      CifpProcedure{"I11", "I", {CifpTransition{"ARSOT", {fuzz_leg("IF", "ARSOT", K::AtOrBelow, 5000), fuzz_leg("AF", "EZ11A", K::AtOrAbove, 4000)}}, CifpTransition{"", {fuzz_leg("IF", "CI11", K::At, 3000)}}}, ProcedureKind::Approach},
      CifpProcedure{"L11", "L", {CifpTransition{"RW11", {fuzz_leg("CF", "RW11", K::Between, 2000)}}}, ProcedureKind::Approach},
      CifpProcedure{"ARSO1A", "2", {CifpTransition{"RW11", {}}, CifpTransition{"ARSOT", {fuzz_leg("TF", "ARSOT", K::None, 0)}}}, ProcedureKind::Sid},
      CifpProcedure{"BIVA1B", "2", {CifpTransition{"BIVAM", {}}}, ProcedureKind::Star},
      CifpProcedure{"", "2", {}, ProcedureKind::Star}};
  ControlledAerodrome a;
  a.ident = "SAEZ";
  a.station = "Ezeiza Tower";
  // Only 11 and 29 get an entry in `runway_ends`; the other four are listed without a position or
  // course.
  a.runways = {"11", "29", "17", "35", "11L", "11R"};
  a.runway_in_use = "11";
  a.runway_ends = {{"11", -34.8192, -58.5534, 102.2}, {"29", -34.8254, -58.5182, 282.2}};
  a.transition_altitude_ft = 3000;
  a.transition_level_ft = 4000;
  a.latitude = -34.8222;
  a.longitude = -58.5358;
  a.circuit_traffic = 2;
  a.elevation_ft = 66;
  a.wind_direction_deg = 110;
  a.wind_speed_kt = 10;
  c.aerodrome = a;
  c.named_aerodrome = NamedAerodrome{avrel::navdata::LatLon{-34.45, -58.59}, "SADF", "San Fernando", {"05", "23"}};
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two bytes cover the head and the position flag; whatever is missing after them reads as zero.
  if (size < 2) {
    return 0;
  }
  // Built once and copied below, so resetting the aerodromes or moving the aircraft affects this
  // input alone.
  static const InstructionContext fixture = fuzz_context();
  InstructionBytes b(data, size);
  // The top three bits set the ground state, the language and the removal of both aerodromes; the
  // low five pick the kind. For example, 0xC5 means on the ground, Spanish, aerodromes kept and 5
  // as the kind before the modulo.
  const std::uint8_t head = b.u8();
  InstructionContext context = fixture;
  context.on_ground = (head & 0x80U) != 0;
  context.language = (head & 0x40U) != 0 ? avrel::atc::Language::Spanish : avrel::atc::Language::English;
  if ((head & 0x20U) != 0) {
    context.aerodrome.reset();
    context.named_aerodrome.reset();
  }
  // Without this flag the aircraft stays at the fixture's plausible position, so inputs can get
  // past checks that arbitrary doubles would fail.
  if ((b.u8() & 1U) != 0) {
    context.latitude = b.f64();
    context.longitude = b.f64();
    context.aircraft_altitude_ft = b.f64();
    context.visibility_m = b.f64();
    context.ceiling_ft = b.f64();
    context.magnetic_variation_deg = b.f64();
  }
  const Instruction instruction = read_instruction((head & 0x1FU) % INSTRUCTION_KINDS, b);
  (void)check_and_render(instruction, context);

  // The cursor carries on where the instruction stopped, so a longer instruction shifts the bytes
  // the plan receives.
  RadarApproachPlan plan;
  plan.threshold_lat = b.f64();
  plan.threshold_lon = b.f64();
  plan.course_deg = b.f64();
  plan.elevation_ft = b.f64();
  plan.terminate_nm = b.f64();
  // The low bits of `head` are used again as flags here and below, so they vary together with the
  // instruction kind.
  plan.glide_path = (head & 1U) != 0;
  (void)radar_approach_advisory(plan, b.f64(), b.f64(), b.f64(), (head & 2U) != 0, (head & 4U) != 0, b.u32());

  // The two texts are taken in order, before any of the clearance's own fields, and the language
  // is the one chosen for the instruction.
  const avrel::atc::common::TransitCallContext who{b.text(), b.text(), context.language};
  (void)avrel::atc::common::transit_clearance(who, {b.text(), {b.text(), b.text()}, b.maybe([&] { return b.text(); }), b.maybe([&] { return b.u32(); }), b.maybe([&] { return b.u32(); })},
                                              {{"ARSOT"}, b.maybe([&] { return b.text(); }), b.maybe([&] { return b.u16(); }), (head & 8U) != 0, (head & 16U) != 0});
  return 0;
}
