#pragma once
// The instructor's two knowledge files per language, read once at start-up:
// callouts.toml (the templates of its remarks and fact lines, and its fixed
// phrases) and manoeuvres.toml (its reference on manoeuvres), both UTF-8 TOML
// in <assets folder>/<en|es>/. Loading is all or nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/phraseology/language.hpp>
#include <avrel/phraseology/template.hpp>

namespace avrel::copilot::coach {

using phraseology::Language;
using phraseology::SlotMap;

// The error of both files and of filling their entries.
struct KnowledgeError {
  enum class Kind : std::uint8_t { Read, Toml, Entry, NoSuchId };
  Kind kind = Kind::Read;
  std::string path;    // Read, Toml: the file as display text ("<inline>" for text not read from a file)
  std::string reason;  // Read: the operating system's error; Toml: the reader's error with its place
  std::string id;      // Entry, NoSuchId
  phraseology::TemplateError template_error{phraseology::TemplateError::Kind::RendersToNothing, {}, 0};  // Entry

  // "cannot read instructor assets at {path}: {error}", "instructor asset
  // {path} is not valid TOML: {error}", "callout {id}: {error}", "no callout with id {id}".
  std::string describe() const;
};

// Id to template, in the byte order of the ids.
using TemplateTable = std::map<std::string, phraseology::Template, std::less<>>;
using PhraseTable = std::map<std::string, std::string, std::less<>>;

// The id's template rendered with the slots: NoSuchId for an id not in the
// table (exact bytes), Entry when the template does not render with them.
std::expected<std::string, KnowledgeError> render_entry(const TemplateTable& table, std::string_view id,
                                                        const SlotMap& slots);
std::expected<std::string, KnowledgeError> render_entry_views(const TemplateTable& table, std::string_view id,
                                                        std::span<const phraseology::SlotView> slots);

struct CalloutTables {
  TemplateTable callouts;
  TemplateTable facts;
  PhraseTable phrases;  // exactly as in the file: braces mean nothing here
  Language language = Language::English;

  // The phrase's text, or none.
  std::optional<std::string_view> phrase(std::string_view id) const;
  // render_entry on the facts table.
  std::expected<std::string, KnowledgeError> fact(std::string_view id, const SlotMap& slots) const;
  std::expected<std::string, KnowledgeError> fact_views(std::string_view id, std::span<const phraseology::SlotView> slots) const;
};

// callouts.toml as read, before its templates are compiled.
struct RawCalloutFile {
  PhraseTable callouts;
  PhraseTable facts;
  PhraseTable phrases;
};

// The TOML document as the three tables of strings; the error is the reader's
// message, with the place in the text.
std::expected<RawCalloutFile, std::string> read_callout_toml(std::string_view text);

// The tables of callouts.toml text; a TOML fault names the source "<inline>".
std::expected<CalloutTables, KnowledgeError> parse_callouts(std::string_view text, Language language);

std::expected<CalloutTables, KnowledgeError> load_callouts(const std::filesystem::path& assets, Language language);

// One manoeuvre block. As read, `match` holds the words as written; as
// loaded, each folded by fold_for_matching.
struct Manoeuvre {
  std::string id;
  std::vector<std::string> match;
  std::string summary;
  std::string how;
  std::optional<std::string> numbers;
  std::optional<std::string> watch;
  std::string source;
};
using RawManoeuvre = Manoeuvre;

struct RawManoeuvreFile {
  std::vector<RawManoeuvre> manoeuvre;
};

std::expected<RawManoeuvreFile, std::string> read_manoeuvre_toml(std::string_view text);

// The manoeuvre ids that get fact lines of their own beside their manoeuvre line.
inline constexpr std::array<std::string_view, 7> MANOEUVRE_IDS_WITH_FACTS = {
    "dme-arc", "chandelle", "lazy-eight", "steep-turns", "holding-entry", "course-reversal", "pivotal-altitude"};

// In file order; ids need not be distinct, nothing indexes the list.
struct ManoeuvreKnowledge {
  std::vector<Manoeuvre> manoeuvres;
};

std::expected<ManoeuvreKnowledge, KnowledgeError> load_manoeuvres(const std::filesystem::path& assets,
                                                                  Language language);

// The manoeuvres one of whose folded match words occurs in the folded question
// as a plain substring, in file order, each once.
std::vector<std::reference_wrapper<const Manoeuvre>> manoeuvres_in_question(const ManoeuvreKnowledge& knowledge,
                                                                            std::string_view question);

// "MANOEUVRE (id): summary how[ numbers][ watch] [source]" ("MANIOBRA" in Spanish).
std::string manoeuvre_fact_line(const Manoeuvre& manoeuvre, Language language);

// Both files of one language, as start-up loads them.
struct InstructorKnowledge {
  CalloutTables callouts;
  ManoeuvreKnowledge manoeuvres;
};

// The callout file, then the manoeuvre file, of the language. The error is
// start-up's sentence: "instructor callouts at {folder}: {error}" or
// "instructor manoeuvres at {folder}: {error}".
std::expected<InstructorKnowledge, std::string> load_instructor_knowledge(const std::filesystem::path& assets,
                                                                          Language language);

// <assets>/<en|es>/<file>
std::filesystem::path knowledge_file(const std::filesystem::path& assets, Language language, std::string_view file);

}  // namespace avrel::copilot::coach
