#pragma once
// The process-wide usage table: every client of an outside service adds one
// record per request (requests, tokens, audio, characters) so that the flight's
// summary can report AI usage per provider and model.
//
// Fixed size (40 slots), no lock: a slot's key is set once, its counters are
// atomic additions. Once every slot holds another key, a record only moves the
// overflow counter. Recording never fails and never blocks for longer than
// another recorder takes to set a free slot's key.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::usage {

enum class UsageKind : std::uint8_t { llm = 0, stt = 1, tts = 2, search = 3 };

// The amounts of one record; a record sets those that apply to its kind and
// leaves the others 0.
struct UsageCounters {
  std::uint64_t requests = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cached_input_tokens = 0;
  std::uint64_t audio_ms = 0;
  std::uint64_t characters = 0;

  friend bool operator==(const UsageCounters&, const UsageCounters&) = default;
};

// One keyed slot as a reader sees it.
struct UsageRow {
  UsageKind kind = UsageKind::llm;
  std::string provider;
  std::string model;
  UsageCounters counters;

  friend bool operator==(const UsageRow&, const UsageRow&) = default;
};

inline constexpr std::size_t usage_slot_count = 40;

// A table of 40 slots and an overflow counter. The process has one (the free
// functions below); tests may build their own.
class UsageTable {
 public:
  UsageTable() = default;
  UsageTable(const UsageTable&) = delete;
  UsageTable& operator=(const UsageTable&) = delete;

  void record(UsageKind kind, std::string_view provider, std::string_view model,
              const UsageCounters& amounts) noexcept;
  // One row per keyed slot, in slot order (the order keys were first recorded).
  std::vector<UsageRow> snapshot() const;
  // Requests (or 1 for a record of 0 requests) of records that found no slot.
  std::uint64_t dropped() const noexcept;

 private:
  struct Slot {
    // 0 free, 1 being keyed by one recorder, 2 keyed. The key fields are
    // written only while the state is 1 and read only after it reads 2.
    std::atomic<std::uint8_t> state{0};
    std::size_t hash = 0;  // of the key, so that most slots are passed by one comparison
    UsageKind kind = UsageKind::llm;
    std::string provider;
    std::string model;
    std::array<std::atomic<std::uint64_t>, 6> counters{};
  };
  std::array<Slot, usage_slot_count> slots_{};
  std::atomic<std::uint64_t> overflow_{0};
};

// The process's table.
void record(UsageKind kind, std::string_view provider, std::string_view model,
            const UsageCounters& amounts) noexcept;
std::vector<UsageRow> snapshot();
std::uint64_t dropped() noexcept;

// The name used in log lines and summaries: "llm", "stt", "tts", "search".
std::string_view kind_name(UsageKind kind) noexcept;

}  // namespace avrel::usage
