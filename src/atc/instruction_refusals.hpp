#pragma once
// Every sentence an instruction check refuses with, with its code, in one
// table (instruction_model.cpp); builders name a sentence and fill it.

#include <avrel/atc/instruction.hpp>

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace avrel::atc::instruction {

enum class Sentence : std::uint8_t {
  // The check before the builders
  OnGround,
  Airborne,
  NoRegistration,
  // Navaids and runways
  NoStation,
  NotAVor,
  DmeOnItsOwn,
  NoDmeDistance,
  StationOutOfRange,
  NoSuchRunway,
  NoRunwayInUse,
  // Shared steps and procedure lookups
  OutboundTime,
  Level,
  NoAerodromeWorked,
  ApproachTooFar,
  NotPublishedKind,
  NoPublishedApproach,
  NoNamedProcedure,
  NoProcedureForRunway,
  NoProcedureReaches,
  NoProcedureHere,
  ProcedureAmbiguous,
  // Direct, radial, bearing
  NoPoint,
  PointTooFar,
  NoDmeReport,
  // Divert and arrival
  NoAerodromeNamed,
  ArrivalRunway,
  // Report and squawk
  DmeReportNeeds,
  PassingReportNeeds,
  NotASquawk,
  EmergencySquawk,
  // Holding and DME arc
  LegTimeAndDistance,
  NoDmeLeg,
  DmeLegRange,
  EfcTime,
  NoDmeArc,
  ArcRange,
  ArcSameRadial,
  // Heading, vectors, contact
  HeadingRange,
  NoThreshold,
  ContactVectors,
  NobodyOnFrequency,
  // Circuit, takeoff, departure
  OrbitDirection,
  OverheadJoin,
  NotAtAerodrome,
  // Circling and side-step
  NotPublishedFollow,
  CircleSameRunway,
  NotParallel,
  // Approach, landing, missed approach, QNH
  BelowVisibility,
  BelowCeiling,
  NoTransition,
  LandingTooFar,
  MissedNothing,
  NoQnh,
  // Transit clearance
  TransitNoLimit,
  TransitNoPoint,
  TransitNoDeparture,
  TransitNotACode,
};

struct SentenceText {
  RefusalCode code;
  std::string_view text;  // an fmt format string
};

const SentenceText& sentence_text(Sentence sentence) noexcept;

template <class... Args>
InstructionRefusal refuse(Sentence sentence, Args&&... args) {
  const SentenceText& s = sentence_text(sentence);
  return InstructionRefusal{fmt::format(fmt::runtime(s.text), std::forward<Args>(args)...), s.code};
}

template <class... Args>
std::unexpected<InstructionRefusal> refused(Sentence sentence, Args&&... args) {
  return std::unexpected(refuse(sentence, std::forward<Args>(args)...));
}

}  // namespace avrel::atc::instruction
