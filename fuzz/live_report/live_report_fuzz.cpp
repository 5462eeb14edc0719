// Any State frame the decoder accepts becomes a live report: whatever the
// numbers (NaN, infinities, huge lists), the report must be JSON that parses
// back, its "sim" object must hold its 88 keys, and it must stay within the
// service's 32,000 bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/live_report.hpp"
#include "avrel/ipc/codec.hpp"

namespace live = avrel::efb::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = avrel::ipc::codec::decode_plugin_to_core(std::span<const std::uint8_t>(data, size));
  if (!message) return 0;
  const auto* frame = std::get_if<avrel::ipc::State>(&*message);
  if (frame == nullptr || !frame->state) return 0;

  live::TurnRateMemory memory;
  const auto rate = live::measure_turn_rate(memory, *frame->state);
  live::ReportInputs inputs;
  inputs.session_id = "20260301-120000-abcd";
  inputs.language = "en";
  inputs.now_ms = 1'770'000'000'000ULL;
  for (std::uint64_t i = 0; i < 40; ++i) {
    inputs.transcript.push_back(live::transcript_line(i, avrel::efb::LineSpeaker::pilot, std::nullopt,
                                                      std::string(900, static_cast<char>('a' + i % 26))));
  }
  const std::string text = live::write_live_report(live::build_report(live::snapshot_of(*frame->state, rate), inputs));
  if (text.size() > 32'000) std::abort();
  auto value = avrel::common::json::parse(text);
  if (!value) std::abort();
  if (!value->is_object()) std::abort();
  const auto* sim = value->find("sim");
  if (sim == nullptr || !sim->is_object() || sim->as_object().size() != 88 || !sim->repeated_keys().empty()) {
    std::abort();
  }
  return 0;
}
