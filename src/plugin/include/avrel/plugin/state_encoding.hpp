#pragma once
// The plug-in's two data messages: State (one SimSample with the aircraft's
// type and tail number) and NavigatorPlan. The key order and value kinds are
// fixed; every optional value's key is written, as nil when absent.

#include <avrel/plugin/msgpack_writer.hpp>
#include <avrel/plugin/simdata.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace avrel::plugin::ipc {

// The payload map, written through any writer.
void write_state(MapWriter& w, const simdata::SimSample& s, std::string_view icao_type, std::string_view tail_number);
void write_navigator_plan(MapWriter& w, const simdata::NavigatorPlanRecord& plan);

// Framed messages (MsgpackWriter); empty when a text or list does not fit its form.
std::vector<std::uint8_t> encode_state(const simdata::SimSample& s, std::string_view icao_type,
                                       std::string_view tail_number);
std::vector<std::uint8_t> encode_navigator_plan(const simdata::NavigatorPlanRecord& plan);

}  // namespace avrel::plugin::ipc
