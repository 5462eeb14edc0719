// A snapshot (or one of its records) that reads must write, and the written
// text must read back to the same record and be written the same again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "avrel/efb/session_snapshot.hpp"

namespace {

namespace session = avrel::efb::session;

// Read must give a result that tests false on failure and then carries error().message; Write
// fills the string it is handed, and the record type needs ==.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  // Refused input is a normal outcome as long as it has a message; the return ends this record
  // type only, so the caller's next round trip still runs.
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  std::string out;
  write(*first, out);
  auto second = read(out);
  // The test of second must come first, because it guards the dereference.
  if (!second || !(*second == *first)) std::abort();
  std::string again;
  write(*second, again);
  // Equality alone could miss a change: doubles 0.0 and -0.0 compare equal, yet can be written
  // differently.
  if (again != out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each reader gets the same untouched bytes, so the order of these calls doesn't matter.
  round_trip(text, [](std::string_view t) { return session::read_snapshot(t); },
             [](const session::SessionSnapshot& s, std::string& o) { session::write_snapshot(s, o); });
  round_trip(text, [](std::string_view t) { return session::read_stats(t); },
             [](const session::Stats& s, std::string& o) { session::write_stats(s, o); });
  round_trip(text, [](std::string_view t) { return session::read_event(t); },
             [](const session::Event& e, std::string& o) { session::write_event(e, o); });
  round_trip(text, [](std::string_view t) { return session::read_ai_usage(t); },
             [](const session::AiUsage& u, std::string& o) { session::write_ai_usage(u, o); });
  round_trip(text, [](std::string_view t) { return session::read_debrief(t); },
             [](const session::Debrief& d, std::string& o) { session::write_debrief(d, o); });
  return 0;
}
