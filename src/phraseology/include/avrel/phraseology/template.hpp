#pragma once
// The phrase template language: plain text with {slot} placeholders and
// {~ if name } ... {~ endif } sections. A text compiles once into a Template;
// rendering fills it from a slot map and tidies spacing, separators and
// capitals into the sentence that is spoken.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::phraseology {

// Slot name to value. A value that is empty or only white space counts as absent.
using SlotMap = std::map<std::string, std::string, std::less<>>;

// One slot by view, for a caller holding its values elsewhere: a short list
// of them renders with no map to build. Where a name is given twice, the
// later one counts, as a map written in that order would hold.
struct SlotView {
  std::string_view name;
  std::string_view value;
};

// One node of a compiled template. The nodes are held flat, in document order:
// a conditional is followed directly by the nodes of its body, and body_size
// counts them (nested bodies included). Holding them flat keeps compiling,
// rendering and destruction free of recursion however deep the nesting.
struct TemplateNode {
  enum class Kind : std::uint8_t { Literal, Placeholder, Conditional };
  Kind kind;
  std::string text;           // literal text, slot name or condition name
  std::size_t body_size = 0;  // conditionals only

  friend bool operator==(const TemplateNode&, const TemplateNode&) = default;
};

struct Template {
  std::vector<TemplateNode> nodes;
  std::string source;
};

struct TemplateError {
  enum class Kind : std::uint8_t { MissingValue, UnclosedIf, EndifWithoutIf, UnclosedBrace, NotASlotName, RendersToNothing };
  Kind kind;
  std::string name;         // slot name, condition name or tag content
  std::uint64_t offset = 0;  // UnclosedBrace only

  friend bool operator==(const TemplateError&, const TemplateError&) = default;
};

// The error's display text.
std::string describe(const TemplateError& error);

namespace template_ {

std::expected<Template, TemplateError> parse(std::string_view text);

// Every placeholder and condition name, sorted bytewise, without duplicates.
std::vector<std::string> slot_names(const Template& compiled);

std::expected<std::string, TemplateError> render(const Template& compiled, const SlotMap& slots);
std::expected<std::string, TemplateError> render_views(const Template& compiled, std::span<const SlotView> slots);

}  // namespace template_
}  // namespace avrel::phraseology
