/*
 * Compiles phrase templates with {slot} and {~ if slot } ... {~ endif } tags and fills them in.
 * parse turns the text into a flat list of nodes, in which a conditional records how many of the
 * following nodes form its body. render and render_views walk that list with a map or a span of
 * slots, jump over the bodies of conditionals without a value, and pass the joined text through
 * tidy. Both steps report faults as a TemplateError, which describe puts into words.
 */
#include "avrel/phraseology/template.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "unicode.hpp"

namespace avrel::phraseology {

std::string describe(const TemplateError& error) {
  switch (error.kind) {
    case TemplateError::Kind::MissingValue:
      return "the template needs a value for {" + error.name + "} and none was supplied";
    case TemplateError::Kind::UnclosedIf:
      return "unclosed {~ if " + error.name + " } \u2014 every conditional needs a matching {~ endif }";
    case TemplateError::Kind::EndifWithoutIf:
      return "{~ endif } with no matching {~ if }";
    case TemplateError::Kind::UnclosedBrace:
      return "unclosed { at byte " + std::to_string(error.offset);
    case TemplateError::Kind::NotASlotName:
      return "{" + error.name +
             "} is not a slot name \u2014 names are lower-case letters, digits and          underscores, so this is "
             "almost certainly an unclosed brace above it";
    case TemplateError::Kind::RendersToNothing:
      return "the template renders to nothing";
  }
  // Reached when kind holds a value outside the listed cases.
  return "the template is faulty";
}

namespace template_ {
namespace {

// An empty name is refused, so "{}" is reported as NotASlotName.
bool is_slot_name(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The slot's value, or none; both kinds of slot list read through this.
const std::string* find_slot(const SlotMap& slots, std::string_view name) {
  const auto it = slots.find(name);
  return it == slots.end() ? nullptr : &it->second;
}
// Searches from the back, so when a name occurs twice the later value wins.
std::optional<std::string_view> find_slot(std::span<const SlotView> slots, std::string_view name) {
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    if (it->name == name) return it->value;
  }
  return std::nullopt;
}

bool is_tight_punctuation(char32_t c) noexcept {
  return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

// The five tidying steps over the filled text, each in place in one buffer:
// no step but the capitals makes the text longer, so a step writes behind
// where it reads.
std::string tidy(std::string filled) {
  std::string& text = filled;
  // 1. Spacing: a space written stands for at least one white-space character
  // dropped before it.
  std::size_t n = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::CodePoint c = unicode::decode(text, i);
    if (unicode::is_white_space(c.value)) {
      // White space before the first written character is forgotten, so the text cannot begin with
      // a space.
      pending_space = n != 0;
    } else {
      // A run of white space shrinks to one plain space, and to none before punctuation: "wind ,
      // calm" becomes "wind, calm".
      if (pending_space && !is_tight_punctuation(c.value)) text[n++] = ' ';
      pending_space = false;
      for (std::size_t k = 0; k < c.length; ++k) text[n++] = text[i + k];
    }
    i += c.length;
  }
  if (pending_space) text[n++] = ' ';
  text.resize(n);

  // 2. Separator runs: all of the characters involved are ASCII.
  n = 0;
  // Remembers the last character that was not a space, so a separator is recognised as a repeat
  // even with a space between.
  char last_non_space = '\0';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' || c == ';') {
      const bool after_separator = last_non_space == ',' || last_non_space == ';';
      // Set before the repeat is skipped, so a run of three or more also shrinks to its first
      // character. A skipped conditional may leave "a, , b"; step 1 makes that "a,, b" and this
      // step "a, b".
      last_non_space = c;
      if (after_separator) continue;
    } else if (c != ' ') {
      last_non_space = c;
    }
    text[n++] = c;
  }
  text.resize(n);

  // 3. Ends: only plain spaces are left as white space after step 1.
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  std::size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == ',')) --end;
  // The tail is cut before the front is erased, because end counts from the untrimmed start.
  text.resize(end);
  text.erase(0, begin);

  // 4. Capitals after a sentence end. An ASCII letter changes in place; a
  // wider mapping is spliced in, and the walk goes on after it.
  bool sentence_ended = false;
  bool space_seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const unicode::CodePoint c = unicode::decode(text, i);
    std::size_t taken = c.length;
    // Needs both a sentence end and a space after it, so the letter in "3.a" stays as it is. The
    // first letter of the whole text is not changed either, as no sentence has ended before it.
    if (sentence_ended && space_seen) {
      if (c.value < 0x80) {
        text[i] = unicode::ascii_upper(text[i]);
      } else if (c.value != 0xFFFD || c.length != 1) {
        const std::string upper = unicode::upper_of(c.value);
        text.replace(i, c.length, upper);
        // The replacement may differ in length from the original, so the walk steps over what was
        // written rather than over c.length.
        taken = upper.size();
      }
    }
    if (c.value == '.' || c.value == '!' || c.value == '?') {
      sentence_ended = true, space_seen = false;
    } else if (c.value == ' ') {
      space_seen = sentence_ended;
    } else if (c.value == U'\u00A1' || c.value == U'\u00BF') {
      const bool both = sentence_ended && space_seen;
      sentence_ended = both, space_seen = both;
    } else {
      sentence_ended = false, space_seen = false;
    }
    i += taken;
  }
  // Returning the parameter by name lets it be moved out; returning the reference text would copy
  // it.
  return filled;
}

}  // namespace

// Scans from one opening brace to the next. Each tag adds a node, except endif, which completes
// the size of its conditional. A closing brace outside a tag is ordinary text, as the search looks
// for opening braces.
std::expected<Template, TemplateError> parse(std::string_view text) {
  Template out;
  out.source = std::string(text);
  // Open conditionals: index of each one's node in out.nodes, innermost last.
  std::vector<std::size_t> open;
  std::string pending;
  std::size_t stretch = 0;  // where the current stretch began
  std::size_t at = 0;
  // Must run before a tag's node is added, so that the literal text in front of it comes first in
  // the list.
  const auto flush = [&] {
    if (!pending.empty()) {
      out.nodes.push_back({TemplateNode::Kind::Literal, std::move(pending), 0});
      pending.clear();
    }
  };
  while (true) {
    const std::size_t brace = text.find('{', at);
    if (brace == std::string_view::npos) {
      if (!open.empty()) {
        // The conditional opened last is the one named when several are open.
        return std::unexpected(TemplateError{TemplateError::Kind::UnclosedIf, out.nodes[open.back()].text, 0});
      }
      pending.append(text.substr(at));
      flush();
      return out;
    }
    pending.append(text.substr(at, brace - at));
    const std::size_t close = text.find('}', brace + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(TemplateError{TemplateError::Kind::UnclosedBrace, {}, brace - stretch});
    }
    // The tag ends at the first closing brace, so with "{a and {b}" the content is "a and {b" and
    // is refused as a slot name. Trimming makes "{ x }" equal to "{x}".
    const std::string_view content = unicode::trim(text.substr(brace + 1, close - brace - 1));
    at = close + 1;
    stretch = at;
    if (content.starts_with("~ if ")) {
      flush();
      // The body size stays 0 until the matching endif is met.
      out.nodes.push_back(
          {TemplateNode::Kind::Conditional, std::string(unicode::trim(content.substr(5))), 0});
      open.push_back(out.nodes.size() - 1);
    } else if (content == "~ endif") {
      if (open.empty()) {
        return std::unexpected(TemplateError{TemplateError::Kind::EndifWithoutIf, {}, 0});
      }
      flush();
      // Counts the nodes after the conditional, nested ones included. In "{~ if a }x{~ if b }y{~
      // endif }{~ endif }" the nodes are a, x, b, y: the inner size is 4 - 2 - 1 = 1 and the outer
      // 4 - 0 - 1 = 3. The flush just before makes sure the trailing "y" is counted.
      out.nodes[open.back()].body_size = out.nodes.size() - open.back() - 1;
      open.pop_back();
    } else if (is_slot_name(content)) {
      flush();
      out.nodes.push_back({TemplateNode::Kind::Placeholder, std::string(content), 0});
    } else {
      return std::unexpected(TemplateError{TemplateError::Kind::NotASlotName, std::string(content), 0});
    }
  }
}

// Names used in conditionals are listed along with placeholders. Sorting puts equal names side by
// side, which std::unique needs to drop the repeats.
std::vector<std::string> slot_names(const Template& compiled) {
  std::vector<std::string> names;
  for (const TemplateNode& node : compiled.nodes) {
    if (node.kind != TemplateNode::Kind::Literal) names.push_back(node.text);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// One body for both slot kinds: each find_slot overload returns something that can be tested and
// dereferenced. Values are inserted as plain text, so braces in them are not parsed, but tidy does
// work on them.
template <typename Slots>
std::expected<std::string, TemplateError> render_with(const Template& compiled, const Slots& slots) {
  std::string filled;
  filled.reserve(compiled.source.size() + 64);
  const std::vector<TemplateNode>& nodes = compiled.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TemplateNode& node = nodes[i];
    switch (node.kind) {
      case TemplateNode::Kind::Literal:
        filled += node.text;
        break;
      case TemplateNode::Kind::Placeholder: {
        const auto value = find_slot(slots, node.text);
        // A blank value counts as missing. A placeholder inside a skipped conditional never gets
        // here, so its value may be absent.
        if (!value || unicode::is_blank(*value)) {
          return std::unexpected(TemplateError{TemplateError::Kind::MissingValue, node.text, 0});
        }
        filled += *value;
        break;
      }
      case TemplateNode::Kind::Conditional: {
        const auto value = find_slot(slots, node.text);
        // Together with the loop's own step this lands on the node after the body: at index 0 with
        // a body of 3, i becomes 3 and then 4. Nested conditionals in the body are jumped over
        // with it.
        if (!value || unicode::is_blank(*value)) i += node.body_size;
        break;
      }
    }
  }
  std::string sentence = tidy(std::move(filled));
  // Happens when each conditional was skipped and no text remains, or when the rest was just
  // spaces and commas.
  if (sentence.empty()) {
    return std::unexpected(TemplateError{TemplateError::Kind::RendersToNothing, {}, 0});
  }
  return sentence;
}

}  // namespace

std::expected<std::string, TemplateError> render(const Template& compiled, const SlotMap& slots) {
  return render_with(compiled, slots);
}
std::expected<std::string, TemplateError> render_views(const Template& compiled, std::span<const SlotView> slots) {
  return render_with(compiled, slots);
}

}  // namespace template_
}  // namespace avrel::phraseology
