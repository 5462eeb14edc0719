// Feeds arbitrary bytes to the JSON reader three ways: as a value tree, as a
// value to skip, and as a record. What reads as a tree must write and read
// back to the same tree, and skipping must agree with reading on success.

#include <avrel/common/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json = avrel::common::json;

namespace {
struct Inner {
  std::optional<double> n;
  std::vector<std::string> list;
};
constexpr auto inner_table = json::record<Inner>("struct Inner", json::field<&Inner::n, json::OptNumber>("n"),
                                                 json::field<&Inner::list, json::TextList>("list"));
struct Outer {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::uint32_t> count;
  std::optional<Inner> inner;
  std::vector<Inner> items;
  std::string text;
};
constexpr auto outer_table = json::record<Outer>(
    "struct Outer", json::field<&Outer::id, json::PlainText>("id"),
    json::field<&Outer::name, json::OptText>("name", "title"),
    json::field<&Outer::count, json::OptCount>("count"),
    json::field<&Outer::inner, json::OptRecord<inner_table>>("inner"),
    json::field<&Outer::items, json::ListOf<inner_table>>("items"),
    json::field<&Outer::text, json::TextOrEmpty>("text"));
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text);
  if (tree) {
    const std::string written = json::write(*tree);
    auto again = json::parse(written);
    if (!again || !(*again == *tree) || json::write(*again) != written) {
      std::abort();
    }
  } else if (tree.error().message.empty() || !tree.error().place) {
    std::abort();
  }
  json::Reader skipper(text);
  auto skipped = skipper.skip();
  if (skipped && tree && !skipper.finish()) {
    std::abort();
  }
  if (tree && !skipped) {
    std::abort();  // what reads as a tree is well-formed
  }
  auto record = json::read_record_text(text, outer_table);
  if (record) {
    auto back = json::read_record_text(json::write_record_text(outer_table, *record), outer_table);
    if (!back) std::abort();
  }
  return 0;
}
