// Reads every EFB record from arbitrary bytes, as text and as a value tree.
// A record that reads must write and read back to itself; and when the text
// reads and also parses as a tree, the tree must give the same record.

#include <avrel/efb/records.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace json = avrel::common::json;
namespace efb = avrel::efb;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class R, std::size_t N>
void exercise(std::string_view text, const json::Result<json::Value>& tree, const json::RecordTable<R, N>& table) {
  auto from_text = json::read_record_text(text, table);
  if (from_text) {
    const std::string out = json::write_record_text(table, *from_text);
    auto again = json::read_record_text(out, table);
    check(again.has_value() && *again == *from_text);
    check(json::write_record_text(table, *again) == out);
  }
  if (tree) {
    auto from_tree = json::record_from_value(*tree, table);
    if (from_text) check(from_tree.has_value() && *from_tree == *from_text);
    if (from_tree) {
      auto again = json::read_record_text(json::write_record_text(table, *from_tree), table);
      check(again.has_value() && *again == *from_tree);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = json::parse(text);
  exercise(text, tree, efb::aerodrome_table);
  exercise(text, tree, efb::frequencies_table);
  exercise(text, tree, efb::runway_table);
  exercise(text, tree, efb::contacts_table);
  exercise(text, tree, efb::aircraft_table);
  exercise(text, tree, efb::flight_plan_table);
  exercise(text, tree, efb::account_table);
  if (tree) {
    (void)efb::airfield_fuel_from_value(*tree);
    (void)efb::tma_frequency_or_skip(*tree);
  }
  json::Reader r(text);
  (void)efb::opt_fuel_from_json(r);
  return 0;
}
