#pragma once
// The phrase catalog: one TOML file per template, language, standard and
// region under the corpus folder, read strictly once at start-up and then
// only looked up. Lookup falls back from the aerodrome's region to "_base".

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "avrel/phraseology/template.hpp"

namespace avrel::phraseology {

// The words a variant's `when` list may hold, in this order.
inline constexpr std::array<std::string_view, 5> VARIANT_CONDITIONS = {"first-contact", "established", "quiet",
                                                                        "busy", "greeting"};

struct Readback {
  std::vector<std::string> mandatory;
  std::vector<std::string> expected;
  std::vector<std::string> optional;
};

struct Variant {
  Template compiled;
  std::vector<std::string> when;
  float weight = 0.0F;
};

struct Entry {
  std::string id;
  std::string standard;  // as written
  std::string language;
  std::string region;
  Template compiled;
  Readback readback;
  std::vector<Variant> variants;
  std::string source;
  std::string validated_by;
  std::string validated_on;
  std::filesystem::path path;

  // A variant's template, or the entry's own when no variant applies. The
  // draw is a number in [0, 1); the conditions are VariantCondition words.
  const Template& pick_variant(float draw, std::span<const std::string> conditions) const;
  const Template& pick_variant(float draw, std::initializer_list<std::string_view> conditions = {}) const;
  // The entry's own template, then every variant's in file order.
  std::vector<std::reference_wrapper<const Template>> collect_templates() const;
  // A non-empty mandatory read-back list.
  bool expects_readback() const noexcept { return !readback.mandatory.empty(); }
};

struct CatalogError {
  enum class Kind : std::uint8_t { Read, Toml, Template, IdMismatch, Condition };
  Kind kind;
  std::filesystem::path path;
  std::string message;       // Read: the I/O error's text; Toml: the reader's message with any hint
  TemplateError template_error{TemplateError::Kind::RendersToNothing, {}, 0};  // Template only
  std::string declared_id;   // IdMismatch
  std::string file_stem;     // IdMismatch
  std::string word;          // Condition

  std::string describe() const;
};

struct CatalogKey {
  std::string id;
  std::string language;
  std::string standard;  // lower case
  std::string region;

  auto operator<=>(const CatalogKey&) const = default;
};

class Catalog {
 public:
  // Walks the corpus folder and loads every template file in path order. On
  // the first faulty file the load stops and this catalog is left exactly as
  // it was before the call, so no partly loaded corpus is ever in use. A
  // missing or unlistable folder loads nothing and succeeds.
  std::expected<void, CatalogError> load_dir(const std::filesystem::path& corpus);

  // Reads, checks and compiles one template file and adds its entry (replacing
  // one under the same key). On failure the catalog is unchanged.
  std::expected<void, CatalogError> parse_file(const std::filesystem::path& file);

  // (id, language, standard, region), falling back to region "_base".
  const Entry* lookup(std::string_view id, std::string_view language, std::string_view standard,
                      std::string_view region) const;

  // Whether the entry found for (id, language, "ICAO", region) expects a read-back.
  bool expects_readback(std::string_view id, std::string_view language, std::string_view region) const;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const std::map<CatalogKey, Entry>& entries() const noexcept { return entries_; }

 private:
  std::map<CatalogKey, Entry> entries_;
};

// The start-up load around Catalog::load_dir: logs "phraseology corpus" with
// the folder, loads it, and hands out the catalog only when it loaded fully
// and holds at least one entry. The error is the start-up's own text:
// "phraseology corpus at {folder}: {error}" or "no templates found under {folder}".
std::expected<std::shared_ptr<const Catalog>, std::string> load_shared_catalog(const std::filesystem::path& corpus);

// The template files below a corpus folder, in load order (exposed for tools and tests).
std::vector<std::filesystem::path> list_template_files(const std::filesystem::path& corpus);

// Checks and compiles one template document without touching any file. `path`
// names the file in errors and in the entry, and its name must match the id.
std::expected<Entry, CatalogError> parse_entry(std::string_view text, const std::filesystem::path& path);

// The phraseology region of an aerodrome: "ar", "us", ... or "_base".
std::string_view region_for_airport(std::string_view icao);

}  // namespace avrel::phraseology
