#pragma once
// The slots of one FACTS line, shared by the fact sheet and the manoeuvre
// numbers.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <avrel/copilot/facts.hpp>

namespace avrel::copilot::facts {

// A line's slots, a handful each written once or twice: held in a short
// array the renderer reads where it stands, with no map nodes to make and
// free for every line; a list's items are written over one, cleared between
// them. A line with more slots than the array holds keeps the rest in a map.
class Slots {
 public:
  Slots() = default;
  Slots(std::initializer_list<std::pair<std::string_view, std::string>> init) {
    for (const auto& [name, value] : init) (*this)[name] = value;
  }

  std::string& operator[](std::string_view name) {
    for (std::size_t i = 0; i < size_; ++i) {
      if (entries_[i].name == name) return entries_[i].value;
    }
    if (size_ == kMost) return spill_[std::string(name)];
    entries_[size_].name.assign(name);
    entries_[size_].value.clear();
    return entries_[size_++].value;
  }
  // Empty again, the texts' room kept for the next item of a list.
  void clear() {
    size_ = 0;
    spill_.clear();
  }
  void insert_or_assign(std::string_view name, std::string value) { (*this)[name] = std::move(value); }
  std::size_t size() const { return size_ + spill_.size(); }

  std::expected<std::string, coach::KnowledgeError> render(const CalloutTables& tables, std::string_view key) const;
  SlotMap to_map() const;

 private:
  static constexpr std::size_t kMost = 16;
  struct Entry {
    std::string name;
    std::string value;
  };
  std::array<Entry, kMost> entries_{};
  std::size_t size_ = 0;
  SlotMap spill_;
};


// The navaid's slots written over `room`, cleared first.
void write_navaid_slots(Slots& room, const NavaidFact& navaid);

}  // namespace avrel::copilot::facts

namespace avrel::copilot::coach {

// The numbers of the manoeuvre as they stand now, each line handed to `line`
// as made: the FACTS block renders each at once and keeps none, and the
// navaid lines are all written over one set of slots.
using NumberLine = std::function<void(std::string_view key, const facts::Slots& slots)>;
void each_manoeuvre_number(std::string_view manoeuvre_id, const CoachSample& sample,
                           const facts::CoachContext& context, const NumberLine& line);

}  // namespace avrel::copilot::coach
