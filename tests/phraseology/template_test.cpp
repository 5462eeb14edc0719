/*
 * Checks the template language from source text to finished sentence. parse compiles the text into
 * a flat list of nodes or returns a TemplateError; render fills the nodes from the slots and then
 * tidies spaces, punctuation and capitals, or returns an error of its own. render_views takes the
 * slots as a list of views and has to agree with render on both results and errors. Both stages
 * report through the same error type, whose display texts are fixed here too.
 */
#include <avrel/phraseology/template.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace avrel::phraseology {
namespace {

using Kind = TemplateError::Kind;

// Folds every outcome into one string, so a table can compare plain text. The prefix tells which
// stage failed, and no expected sentence begins with either of them.
std::string render_text(std::string_view text, const SlotMap& slots = {}) {
  auto compiled = template_::parse(text);
  if (!compiled) return "parse error: " + describe(compiled.error());
  auto out = template_::render(*compiled, slots);
  if (!out) return "render error: " + describe(out.error());
  return *out;
}

TEST(TemplateParse, CompileErrorsCarryTheirPayload) {
  struct Case {
    std::string_view text;
    Kind kind;
    std::string name;
    // Only UnclosedBrace uses the offset; the other kinds leave it at 0.
    std::uint64_t offset;
  };
  // The offset counts bytes from the end of the last complete tag, not from the start of the text:
  // in "{a} {b" the open brace is byte 4 of the text but is reported as 1. For unclosed
  // conditionals the innermost one still open is named: in "{~ if a}{~ if b} x {~ endif }" the
  // endif closes b and leaves a. Names are trimmed of outer spaces, so "{  }" reports an empty
  // name.
  const std::vector<Case> cases = {
      {"{Callsign}", Kind::NotASlotName, "Callsign", 0},
      {"{call-sign}", Kind::NotASlotName, "call-sign", 0},
      {"{call sign}", Kind::NotASlotName, "call sign", 0},
      {"{~if atis}", Kind::NotASlotName, "~if atis", 0},
      {"{~  endif}", Kind::NotASlotName, "~  endif", 0},
      {"{~ if}", Kind::NotASlotName, "~ if", 0},
      {"{}", Kind::NotASlotName, "", 0},
      {"{  }", Kind::NotASlotName, "", 0},
      {"{a{b}", Kind::NotASlotName, "a{b", 0},
      {"{~ if atis}information {atis}", Kind::UnclosedIf, "atis", 0},
      {"{~ if a}{~ if b} x {~ endif }", Kind::UnclosedIf, "a", 0},
      {"{~ if a} x {~ if b} y", Kind::UnclosedIf, "b", 0},
      {"{~ endif}", Kind::EndifWithoutIf, "", 0},
      {"{~ if a}x{~ endif}{~ endif}", Kind::EndifWithoutIf, "", 0},
      {"taxi {", Kind::UnclosedBrace, "", 5},
      {"{a} {b", Kind::UnclosedBrace, "", 1},
      {"{~ if a}xy{b", Kind::UnclosedBrace, "", 2},
      // An unclosed brace inside an open conditional is reported as the brace.
      {"{~ if a} {", Kind::UnclosedBrace, "", 1},
  };
  for (const Case& c : cases) {
    auto compiled = template_::parse(c.text);
    ASSERT_FALSE(compiled) << c.text;
    EXPECT_EQ(compiled.error(), (TemplateError{c.kind, c.name, c.offset})) << c.text;
  }
}

TEST(TemplateParse, NodesAndSlotNames) {
  // Spaces just inside the braces are allowed, even before the tilde. In "{~ endif}} " the first
  // brace closes the tag and the second is ordinary text.
  auto compiled = template_::parse("{ callsign }, {~ if atis }information {atis}{~ if qnh} {qnh}{ ~ endif }{~ endif}} {callsign}");
  ASSERT_TRUE(compiled) << describe(compiled.error());
  using N = TemplateNode::Kind;
  // The last number of a conditional is its body size, counted in nodes of this flat list with
  // nested ones included. The atis conditional covers 5: a literal, a placeholder, the qnh
  // conditional and the 2 nodes of that one's body. An endif leaves no node of its own.
  const std::vector<TemplateNode> expected = {
      {N::Placeholder, "callsign", 0}, {N::Literal, ", ", 0},       {N::Conditional, "atis", 5},
      {N::Literal, "information ", 0}, {N::Placeholder, "atis", 0}, {N::Conditional, "qnh", 2},
      {N::Literal, " ", 0},            {N::Placeholder, "qnh", 0},  {N::Literal, "} ", 0},
      {N::Placeholder, "callsign", 0}};
  EXPECT_EQ(compiled->nodes, expected);
  EXPECT_EQ(compiled->source.substr(0, 12), "{ callsign }");
  // The names come sorted and without repeats, although callsign stands in the text twice.
  EXPECT_EQ(template_::slot_names(*compiled), (std::vector<std::string>{"atis", "callsign", "qnh"}));
}

TEST(TemplateError, DisplayTextsAreExact) {
  EXPECT_EQ(describe({Kind::MissingValue, "runway", 0}),
            "the template needs a value for {runway} and none was supplied");
  EXPECT_EQ(describe({Kind::UnclosedIf, "atis", 0}),
            "unclosed {~ if atis } \u2014 every conditional needs a matching {~ endif }");
  EXPECT_EQ(describe({Kind::EndifWithoutIf, "", 0}), "{~ endif } with no matching {~ if }");
  EXPECT_EQ(describe({Kind::UnclosedBrace, "", 5}), "unclosed { at byte 5");
  // The text has to match character for character, including the wide gap before "underscores".
  EXPECT_EQ(describe({Kind::NotASlotName, "Callsign", 0}),
            "{Callsign} is not a slot name \u2014 names are lower-case letters, digits and          underscores, so "
            "this is almost certainly an unclosed brace above it");
  EXPECT_EQ(describe({Kind::RendersToNothing, "", 0}), "the template renders to nothing");
}

TEST(TemplateRender, FillingAndTidying) {
  struct Case {
    std::string_view text;
    SlotMap slots;
    std::string expected;
  };
  // Runs of spaces shrink to one, a space before a comma goes, and of several separators the first
  // stays, so "a ; , b" gives "a; b". A capital follows a sentence mark only across a space,
  // skipping an opening ¿ or ¡; the very first letter is left as written. Slot values are trimmed
  // but never parsed as tags. The literals with \xFF are split before "c" because a hex escape
  // would otherwise take the c as a further digit.
  const std::vector<Case> cases = {
      {"  cleared   to land ,  runway {rwy} ,, ", {{"rwy", "two seven"}}, "cleared to land, runway two seven"},
      {"a, , b", {}, "a, b"},
      {"a ; , b", {}, "a; b"},
      {", wilco", {}, ", wilco"},
      {"cleared,.", {}, "cleared,."},
      {"wilco. next", {}, "wilco. Next"},
      {"listo. ¿confirma?", {}, "listo. ¿Confirma?"},
      {"wilco.next", {}, "wilco.next"},
      {"hello", {}, "hello"},
      {"a lone } stays", {}, "a lone } stays"},
      {"ok! ¡ñandú", {}, "ok! ¡Ñandú"},
      {"fine. ß", {}, "fine. SS"},  // a full mapping may give several characters
      // A longer capital mid-text: what follows it is still read and tidied.
      {"fine. ß. ok. \u0149a ,, b", {}, "fine. SS. Ok. \u02BCNa, b"},
      // A byte that starts no character passes unchanged and ends no sentence.
      {"a. \xFF  b. \xFF" "c", {}, "a. \xFF b. \xFF" "c"},
      {"end?\u00A0\u2003yes", {}, "end? Yes"},
      {"{a} and {a}", {{"a", "two"}}, "two and two"},
      {"runway {r}{~ if w}, wind {w}{~ endif}", {{"r", "one"}}, "runway one"},
      {"runway {r}{~ if w}, wind {w}{~ endif}", {{"r", "one"}, {"w", "   "}}, "runway one"},
      {"runway {r}{~ if w}, wind {w}{~ endif}", {{"r", "one"}, {"w", "calm"}}, "runway one, wind calm"},
      {"{~ if a}{~ if b}both{~ endif} a{~ endif}", {{"a", "x"}}, "a"},
      {"value {v}", {{"v", "{not a tag}"}}, "value {not a tag}"},
      {"value {v} .", {{"v", "  padded  "}}, "value padded."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_text(c.text, c.slots), c.expected) << c.text;
  }
}

TEST(TemplateRender, RenderErrors) {
  struct Case {
    std::string_view text;
    SlotMap slots;
    TemplateError expected;
  };
  // A blank value counts as no value, and names match by exact case. Text that tidies down to
  // nothing, even from commas alone, is an error and not an empty sentence.
  const std::vector<Case> cases = {
      {"runway {rwy}", {}, {Kind::MissingValue, "rwy", 0}},
      {"runway {rwy}", {{"rwy", "   "}}, {Kind::MissingValue, "rwy", 0}},
      {"runway {rwy}", {{"rwy", ""}}, {Kind::MissingValue, "rwy", 0}},
      {"runway {rwy}", {{"Rwy", "one"}}, {Kind::MissingValue, "rwy", 0}},
      {"{~ if atis}information {atis}{~ endif}", {}, {Kind::RendersToNothing, "", 0}},
      {" , ,, ", {}, {Kind::RendersToNothing, "", 0}},
      {"", {}, {Kind::RendersToNothing, "", 0}},
  };
  for (const Case& c : cases) {
    auto compiled = template_::parse(c.text);
    // These templates all have to compile, so that the error can only come from rendering.
    ASSERT_TRUE(compiled) << c.text;
    auto out = template_::render(*compiled, c.slots);
    ASSERT_FALSE(out) << c.text << " rendered " << *out;
    EXPECT_EQ(out.error(), c.expected) << c.text;
  }
}

// Slots given by view read as a map written in the same order would: a blank
// value is absent, names match exactly, and a name given again counts last.
TEST(TemplateRender, SlotViewsReadAsTheMapWrittenInOrder) {
  struct Case {
    std::string_view text;
    std::vector<SlotView> views;
    std::string expected;
  };
  // A later blank value cancels an earlier good one: 09 followed by a space leaves rwy without a
  // value, and the render fails.
  const std::vector<Case> cases = {
      {"runway {rwy}{~ if wind}, wind {wind}{~ endif}", {{"rwy", "27"}, {"wind", "calm"}}, "runway 27, wind calm"},
      {"runway {rwy}{~ if wind}, wind {wind}{~ endif}", {{"rwy", "27"}, {"wind", " \t"}}, "runway 27"},
      {"runway {rwy}", {{"rwy", "09"}, {"rwy", "27"}}, "runway 27"},
      {"runway {rwy}", {{"rwy", "09"}, {"rwy", " "}}, "render error"},
      {"runway {rwy}", {{"Rwy", "09"}}, "render error"},
      {"{~ if a}x{~ endif} y", {}, "y"},
  };
  for (const Case& c : cases) {
    auto compiled = template_::parse(c.text);
    ASSERT_TRUE(compiled) << c.text;
    SlotMap map;
    // insert_or_assign lets the last value of a repeated name win; a plain insert would keep the
    // first and break the comparison below.
    for (const SlotView& v : c.views) map.insert_or_assign(std::string(v.name), std::string(v.value));
    const auto by_map = template_::render(*compiled, map);
    const auto by_views = template_::render_views(*compiled, c.views);
    EXPECT_EQ(by_views.value_or("render error"), c.expected) << c.text;
    // Compares the complete results, so when both fail their errors have to be equal too, which
    // the text check above cannot show.
    EXPECT_EQ(by_views, by_map) << c.text;
  }
}

TEST(TemplateParse, DeepNestingNeitherRecursesNorFails) {
  std::string text;
  // Deep enough that one stack frame per level would be likely to exhaust the stack, in parsing or
  // in rendering.
  constexpr int depth = 200000;
  for (int i = 0; i < depth; ++i) text += "{~ if a}";
  text += "deep";
  for (int i = 0; i < depth; ++i) text += "{~ endif}";
  auto compiled = template_::parse(text);
  ASSERT_TRUE(compiled);
  // The first node is the outermost conditional. Its body holds the other 199999 conditionals and
  // the one literal, which makes 200000.
  EXPECT_EQ(compiled->nodes.front().body_size, static_cast<std::size_t>(depth));
  EXPECT_EQ(template_::render(*compiled, {{"a", "x"}}).value_or("?"), "deep");
}

}  // namespace
}  // namespace avrel::phraseology
