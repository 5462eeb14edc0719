#pragma once
// What the controller asks of the virtual instructor, which it knows only
// by this interface and holds only weakly.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::core::responder {

using PhraseSlots = std::vector<std::pair<std::string, std::string>>;

class Instructor {
 public:
  virtual ~Instructor() = default;
  // The instructor's phrase speaker: one coaching phrase of its callout file
  // on the intercom, its placeholders filled from the slots. Never waits.
  virtual void speak_phrase(std::string_view key, const PhraseSlots& slots) = 0;
};

}  // namespace avrel::core::responder
