/*
 * Loads the instructor's callouts, facts, phrases and manoeuvre notes from TOML files kept per
 * language, then looks them up and renders them. A load runs from file bytes through a UTF-8 check
 * and a TOML parse to raw structures; callout and fact texts are then compiled into templates,
 * while phrases stay plain strings. Faults are returned as values: the field readers give a
 * message, or an empty optional on success, and the load functions turn it into a KnowledgeError.
 * Match words are folded during loading, and later searches depend on that.
 */
#include "avrel/copilot/knowledge.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include <avrel/common/files.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/common/text.hpp>
#include <avrel/common/toml.hpp>
#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::coach {
namespace {

namespace toml = common::toml;

// Stands where a path would go when the text did not come from a file. load_callouts puts the real
// path in its place.
constexpr std::string_view kInline = "<inline>";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

std::string at_place(const toml::Place& place) { return fmt::format("at line {}, column {}", place.line, place.column); }

// Reports both what was found and what was wanted, with the position of the offending value, so
// that whoever edits the asset can go straight to it.
std::string wrong_kind(std::string_view key, const toml::Node& node, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {} for key `{}` {}", toml::kind_name(node.kind), expected, key,
                     at_place(node.place));
}

// One of the three tables: every value a string.
std::optional<std::string> read_string_table(const toml::Node& root, std::string_view name, PhraseTable& out) {
  const toml::Node* table = root.find(name);
  // An absent table is no fault. `out` stays empty, so a file may leave out any of the three
  // tables.
  if (table == nullptr) return std::nullopt;
  if (!table->is_table()) return wrong_kind(name, *table, "a table of strings");
  for (const toml::Member& member : table->members) {
    const std::string* text = member.value.as_string();
    // The key is given with its table, as in `facts.some_id`, because the same id may occur in
    // more than one table.
    if (text == nullptr) return wrong_kind(fmt::format("{}.{}", name, member.key), member.value, "a string");
    out.emplace(member.key, *text);
  }
  return std::nullopt;
}

// Reads a required field. `index` serves only the message for a missing one.
std::optional<std::string> read_text(const toml::Node& table, std::string_view key, std::string& out,
                                     std::size_t index) {
  const toml::Node* node = table.find(key);
  if (node == nullptr) {
    // Entries are numbered from one for the reader, so index 0 is reported as manoeuvre 1. A
    // missing field has no position of its own, so the place of its table is given.
    return fmt::format("missing field `{}` in manoeuvre {} {}", key, index + 1, at_place(table.place));
  }
  const std::string* text = node->as_string();
  if (text == nullptr) return wrong_kind(key, *node, "a string");
  out = *text;
  return std::nullopt;
}

// A missing key leaves `out` without a value, and manoeuvre_fact_line then skips that part. A key
// of the wrong type is still a fault.
std::optional<std::string> read_optional_text(const toml::Node& table, std::string_view key,
                                              std::optional<std::string>& out) {
  const toml::Node* node = table.find(key);
  if (node == nullptr) return std::nullopt;
  const std::string* text = node->as_string();
  if (text == nullptr) return wrong_kind(key, *node, "a string");
  out = *text;
  return std::nullopt;
}

// A missing list leaves `out` empty. Such a manoeuvre loads, but manoeuvres_in_question can't find
// it, having no word to search for.
std::optional<std::string> read_words(const toml::Node& table, std::string_view key, std::vector<std::string>& out) {
  const toml::Node* node = table.find(key);
  if (node == nullptr) return std::nullopt;
  if (!node->is_array()) return wrong_kind(key, *node, "an array of strings");
  out.reserve(node->items.size());
  for (const toml::Node& item : node->items) {
    const std::string* text = item.as_string();
    if (text == nullptr) return wrong_kind(key, item, "a string");
    out.push_back(*text);
  }
  return std::nullopt;
}

// The fields in their declared order; the first fault ends the read.
std::optional<std::string> read_manoeuvre(const toml::Node& table, std::size_t index, RawManoeuvre& out) {
  if (auto fault = read_text(table, "id", out.id, index)) return fault;
  if (auto fault = read_words(table, "match", out.match)) return fault;
  if (auto fault = read_text(table, "summary", out.summary, index)) return fault;
  if (auto fault = read_text(table, "how", out.how, index)) return fault;
  if (auto fault = read_optional_text(table, "numbers", out.numbers)) return fault;
  if (auto fault = read_optional_text(table, "watch", out.watch)) return fault;
  return read_text(table, "source", out.source, index);
}

// The path goes through replace_invalid because a file name need not be valid Unicode, while the
// message is handled as text.
KnowledgeError read_error(const std::filesystem::path& path, std::string reason) {
  KnowledgeError e;
  e.kind = KnowledgeError::Kind::Read;
  e.path = common::text::replace_invalid(common::text::path_text(path));
  e.reason = std::move(reason);
  return e;
}

// Takes the path as ready text, since parse_callouts has only the inline marker to give.
KnowledgeError toml_error(std::string path, std::string reason) {
  KnowledgeError e;
  e.kind = KnowledgeError::Kind::Toml;
  e.path = std::move(path);
  e.reason = std::move(reason);
  return e;
}

// The whole file as UTF-8 text, or Read.
std::expected<std::string, KnowledgeError> read_knowledge_text(const std::filesystem::path& path) {
  auto bytes = common::files::read_whole_file(path);
  if (!bytes) return std::unexpected(read_error(path, bytes.error().message()));
  // Checked before any parsing, so a badly encoded file is reported as a read error and not as a
  // TOML fault.
  if (!common::text::is_valid_utf8(*bytes)) return std::unexpected(read_error(path, std::string(kNotUtf8)));
  return std::move(*bytes);
}

// Compiles every text at load time, so a malformed template is reported with its id when the
// tables load and not when the entry is first rendered. The first fault ends the work, and the
// caller discards the partly filled table.
std::optional<KnowledgeError> compile_table(const PhraseTable& texts, TemplateTable& out) {
  for (const auto& [id, text] : texts) {
    auto compiled = phraseology::template_::parse(text);
    if (!compiled) {
      KnowledgeError e;
      e.kind = KnowledgeError::Kind::Entry;
      e.id = id;
      e.template_error = compiled.error();
      return e;
    }
    // The hint at the end suits ids that arrive in ascending order. A hint affects only the speed
    // of the insertion, never where the entry lands.
    out.emplace_hint(out.end(), id, std::move(*compiled));
  }
  return std::nullopt;
}

}  // namespace

// The kind decides which fields carry meaning: path and reason for Read and Toml, id and
// template_error for Entry, and id alone for NoSuchId.
std::string KnowledgeError::describe() const {
  switch (kind) {
    case Kind::Read: return fmt::format("cannot read instructor assets at {}: {}", path, reason);
    case Kind::Toml: return fmt::format("instructor asset {} is not valid TOML: {}", path, reason);
    case Kind::Entry: return fmt::format("callout {}: {}", id, phraseology::describe(template_error));
    case Kind::NoSuchId: return fmt::format("no callout with id {}", id);
  }
  // Reached only if `kind` holds a value outside the enumerators. It gives the function a result
  // on that path too.
  return fmt::format("no callout with id {}", id);
}

namespace {

// Holds the lookup and error handling for both kinds of slots, so that the two public functions
// can't drift apart.
template <typename Slots>
std::expected<std::string, KnowledgeError> render_entry_with(const TemplateTable& table, std::string_view id,
                                                             const Slots& slots) {
  const auto it = table.find(id);
  if (it == table.end()) {
    KnowledgeError e;
    e.kind = KnowledgeError::Kind::NoSuchId;
    e.id = std::string(id);
    return std::unexpected(std::move(e));
  }
  // The lambda is called at once so that `rendered` can be initialised from either branch. With
  // `if constexpr` only the branch that fits Slots is instantiated, so the other call need not
  // compile for that type.
  auto rendered = [&] {
    if constexpr (std::is_same_v<Slots, SlotMap>) {
      return phraseology::template_::render(it->second, slots);
    } else {
      return phraseology::template_::render_views(it->second, slots);
    }
  }();
  // A failed render has the same kind as a failed compile in compile_table, so both are described
  // as a fault in the callout with this id.
  if (!rendered) {
    KnowledgeError e;
    e.kind = KnowledgeError::Kind::Entry;
    e.id = std::string(id);
    e.template_error = std::move(rendered.error());
    return std::unexpected(std::move(e));
  }
  return std::move(*rendered);
}

}  // namespace

std::expected<std::string, KnowledgeError> render_entry(const TemplateTable& table, std::string_view id,
                                                        const SlotMap& slots) {
  return render_entry_with(table, id, slots);
}
std::expected<std::string, KnowledgeError> render_entry_views(const TemplateTable& table, std::string_view id,
                                                        std::span<const phraseology::SlotView> slots) {
  return render_entry_with(table, id, slots);
}

// The view points into the string held by this object, so it is valid only while the tables exist
// and the entry is unchanged. An unknown id gives nullopt and not a KnowledgeError.
std::optional<std::string_view> CalloutTables::phrase(std::string_view id) const {
  const auto it = phrases.find(id);
  if (it == phrases.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Searches the facts only: an id that exists just among the callouts gives NoSuchId.
std::expected<std::string, KnowledgeError> CalloutTables::fact(std::string_view id, const SlotMap& slots) const {
  return render_entry(facts, id, slots);
}
std::expected<std::string, KnowledgeError> CalloutTables::fact_views(std::string_view id,
                                                               std::span<const phraseology::SlotView> slots) const {
  return render_entry_views(facts, id, slots);
}

// Builds assets, then the language code, then the file name, so each language has its own folder
// with the same file names.
std::filesystem::path knowledge_file(const std::filesystem::path& assets, Language language, std::string_view file) {
  return assets / std::string(phraseology::language_code(language)) / std::string(file);
}

std::expected<RawCalloutFile, std::string> read_callout_toml(std::string_view text) {
  auto root = toml::parse(text, kInline);
  if (!root) return std::unexpected(root.error().describe());
  RawCalloutFile raw;
  // The tables are read in a fixed order, so if several hold faults, the one in `callouts` is
  // reported.
  if (auto fault = read_string_table(*root, "callouts", raw.callouts)) return std::unexpected(std::move(*fault));
  if (auto fault = read_string_table(*root, "facts", raw.facts)) return std::unexpected(std::move(*fault));
  if (auto fault = read_string_table(*root, "phrases", raw.phrases)) return std::unexpected(std::move(*fault));
  return raw;
}

std::expected<CalloutTables, KnowledgeError> parse_callouts(std::string_view text, Language language) {
  auto raw = read_callout_toml(text);
  // No file is known here, so a TOML fault carries the inline marker as its path.
  if (!raw) return std::unexpected(toml_error(std::string(kInline), std::move(raw.error())));
  CalloutTables tables;
  if (auto fault = compile_table(raw->callouts, tables.callouts)) return std::unexpected(std::move(*fault));
  if (auto fault = compile_table(raw->facts, tables.facts)) return std::unexpected(std::move(*fault));
  // Phrases are moved over uncompiled. They take no slots, and `phrase` returns them as written.
  tables.phrases = std::move(raw->phrases);
  tables.language = language;
  return tables;
}

std::expected<CalloutTables, KnowledgeError> load_callouts(const std::filesystem::path& assets, Language language) {
  const std::filesystem::path path = knowledge_file(assets, language, "callouts.toml");
  auto text = read_knowledge_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto tables = parse_callouts(*text, language);
  // Only the Toml message built by parse_callouts prints a path, so only that kind needs the real
  // one. An Entry fault is identified by its id.
  if (!tables && tables.error().kind == KnowledgeError::Kind::Toml) {
    tables.error().path = common::text::replace_invalid(common::text::path_text(path));
  }
  return tables;
}

std::expected<RawManoeuvreFile, std::string> read_manoeuvre_toml(std::string_view text) {
  auto root = toml::parse(text, kInline);
  if (!root) return std::unexpected(root.error().describe());
  RawManoeuvreFile raw;
  const toml::Node* list = root->find("manoeuvre");
  // A file without the key is accepted and gives an empty list.
  if (list == nullptr) return raw;
  // In TOML, repeated [[manoeuvre]] headers form an array of tables. A single-bracket [manoeuvre]
  // header is a plain table and is refused here.
  if (!list->is_array()) return std::unexpected(wrong_kind("manoeuvre", *list, "an array of tables"));
  raw.manoeuvre.reserve(list->items.size());
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    const toml::Node& item = list->items[i];
    if (!item.is_table()) return std::unexpected(wrong_kind("manoeuvre", item, "a table"));
    RawManoeuvre m;
    if (auto fault = read_manoeuvre(item, i, m)) return std::unexpected(std::move(*fault));
    raw.manoeuvre.push_back(std::move(m));
  }
  return raw;
}

std::expected<ManoeuvreKnowledge, KnowledgeError> load_manoeuvres(const std::filesystem::path& assets,
                                                                  Language language) {
  const std::filesystem::path path = knowledge_file(assets, language, "manoeuvres.toml");
  auto text = read_knowledge_text(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto raw = read_manoeuvre_toml(*text);
  if (!raw)
    return std::unexpected(
        toml_error(common::text::replace_invalid(common::text::path_text(path)), std::move(raw.error())));
  ManoeuvreKnowledge knowledge;
  for (Manoeuvre& m : raw->manoeuvre) {
    // Folded once here because manoeuvres_in_question folds only the question. Knowledge built in
    // some other way must fold its match words too, or they may not be found.
    for (std::string& word : m.match) word = fold_for_matching(word);
  }
  knowledge.manoeuvres = std::move(raw->manoeuvre);
  return knowledge;
}

// Returns the matching manoeuvres in the order of the knowledge, as references into it, so the
// knowledge must outlive the result and its list must not change meanwhile.
std::vector<std::reference_wrapper<const Manoeuvre>> manoeuvres_in_question(const ManoeuvreKnowledge& knowledge,
                                                                            std::string_view question) {
  std::vector<std::reference_wrapper<const Manoeuvre>> named;
  const std::string folded = fold_for_matching(question);
  if (folded.empty()) return named;
  for (const Manoeuvre& m : knowledge.manoeuvres) {
    for (const std::string& word : m.match) {
      if (folded.find(word) != std::string::npos) {
        named.emplace_back(m);
        // One matching word is enough. Leaving the loop keeps a manoeuvre with several matching
        // words from being listed twice.
        break;
      }
    }
  }
  return named;
}

// Builds one line of the form "MANOEUVRE (id): summary how numbers watch [source]". Each optional
// part brings its own leading space, so a missing one leaves no double space.
std::string manoeuvre_fact_line(const Manoeuvre& m, Language language) {
  std::string line = fmt::format("{} ({}): {} {}", language == Language::Spanish ? "MANIOBRA" : "MANOEUVRE", m.id,
                                 m.summary, m.how);
  if (m.numbers) {
    line.push_back(' ');
    line += *m.numbers;
  }
  if (m.watch) {
    line.push_back(' ');
    line += *m.watch;
  }
  line += fmt::format(" [{}]", m.source);
  return line;
}

// Both loads must succeed. The callouts come first, so if both files are faulty only their error
// is reported, and the prefix tells which of the two loads failed.
std::expected<InstructorKnowledge, std::string> load_instructor_knowledge(const std::filesystem::path& assets,
                                                                          Language language) {
  const std::string folder = common::text::replace_invalid(common::text::path_text(assets));
  auto callouts = load_callouts(assets, language);
  if (!callouts) return std::unexpected(fmt::format("instructor callouts at {}: {}", folder, callouts.error().describe()));
  auto manoeuvres = load_manoeuvres(assets, language);
  if (!manoeuvres) {
    return std::unexpected(fmt::format("instructor manoeuvres at {}: {}", folder, manoeuvres.error().describe()));
  }
  return InstructorKnowledge{std::move(*callouts), std::move(*manoeuvres)};
}

}  // namespace avrel::copilot::coach
