// Arbitrary bytes as a session record file: the borrowing read-back takes
// shortcuts for the lines this program writes, and must still give the very
// records, in order and with the same values, that the owning reader gives.

#include <avrel/session/record.hpp>
#include <avrel/session/record_log.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::session;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<Record> careful = record::records_from_text(text);
  const RecordLog log = record_log_from_text(text);
  if (log.records().size() != careful.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < careful.size(); ++i) {
    if (!(to_record(log.records()[i]) == careful[i])) {
      std::abort();
    }
  }
  if (latest_taxi_route(log) != record::latest_taxi_route(careful)) {
    std::abort();
  }
  return 0;
}
