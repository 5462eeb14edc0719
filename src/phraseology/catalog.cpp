/*
 * Turns TOML phrase files into compiled entries kept in a map, and answers lookups and weighted
 * variant draws from them. A load lists the files below a folder, checks that each is UTF-8,
 * parses it into a raw record, compares its id with the file name, compiles its templates and
 * stores the entry by id, language, standard and region. The TOML readers report a fault as plain
 * text, which parse_entry wraps in a CatalogError with the path. Loading comes before lookups,
 * because lookups hand out pointers and references into the map that a later load can invalidate.
 */
#include "avrel/phraseology/catalog.hpp"
#include <avrel/common/path_text.hpp>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "avrel/common/files.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/toml.hpp"
#include "unicode.hpp"


namespace avrel::phraseology {
namespace {

namespace toml = common::toml;

constexpr std::string_view kTarget = "avrel::phraseology";

// Both the set of accepted top-level keys and, in this order, the list printed in the "unknown
// field" message.
constexpr std::array<std::string_view, 10> kEntryKeys = {"id",       "standard", "language", "region",
                                                         "template", "readback", "variants", "source",
                                                         "validated_by", "validated_on"};
constexpr std::array<std::string_view, 3> kReadbackKeys = {"mandatory", "expected", "optional"};
constexpr std::array<std::string_view, 3> kVariantKeys = {"weight", "template", "when"};
// Top-level keys an author may have written below a [table] header by mistake.
constexpr std::array<std::string_view, 8> kHintKeys = {"id",     "standard", "language",     "region",
                                                       "template", "source", "validated_by", "validated_on"};

std::string backticked_list(std::span<const std::string_view> keys) {
  std::string out;
  for (const std::string_view k : keys) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", k);
  }
  return out;
}

// A record fault, worded as the corpus authors see it.
struct Fault {
  std::string text;
};

// The position comes from the node passed in, so for a bad list item it points at the item and not
// at the list.
Fault invalid_type(std::string_view key, const toml::Node& node, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {} for key `{}` at line {}, column {}", toml::kind_name(node.kind),
                      expected, key, node.place.line, node.place.column)};
}

// The table's keys in the order they were written.
std::vector<std::pair<std::string_view, const toml::Node*>> in_document_order(const toml::Node& table) {
  // The pairs hold views and pointers into `table`, so the table must outlive the result.
  std::vector<std::pair<std::string_view, const toml::Node*>> keys;
  keys.reserve(table.members.size());
  for (const toml::Member& member : table.members) {
    keys.emplace_back(member.key, &member.value);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    const toml::Place& pa = a.second->place;
    const toml::Place& pb = b.second->place;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return keys;
}

// Visits the table's keys in document order: an unknown key is a fault at
// once; a known one goes to `read`. Missing required keys are reported after.
template <typename Read>
std::optional<Fault> walk_table(const toml::Node& table, std::span<const std::string_view> allowed,
                                std::span<const std::string_view> required, Read&& read) {
  for (const auto& [key, node] : in_document_order(table)) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return Fault{fmt::format("unknown field `{}`, expected one of {}", key, backticked_list(allowed))};
    }
    if (auto fault = read(key, *node)) return fault;
  }
  // Reached only when every key present was accepted, so a misspelt required key shows up as
  // unknown and not as missing. Among several missing keys, the first in `required` is named.
  for (const std::string_view key : required) {
    if (table.find(key) == nullptr) return Fault{fmt::format("missing field `{}`", key)};
  }
  return std::nullopt;
}

std::optional<Fault> read_string(std::string_view key, const toml::Node& node, std::string& out) {
  if (const auto* s = node.as_string()) {
    out = *s;
    return std::nullopt;
  }
  return invalid_type(key, node, "a string");
}

std::optional<Fault> read_strings(std::string_view key, const toml::Node& node, std::vector<std::string>& out) {
  if (!node.is_array()) return invalid_type(key, node, "an array of strings");
  out.clear();
  out.reserve(node.items.size());
  for (const toml::Node& item : node.items) {
    const auto* s = item.as_string();
    if (s == nullptr) return invalid_type(key, item, "a string");
    out.push_back(*s);
  }
  return std::nullopt;
}

// Narrows a TOML float without leaving the range of float, where the cast would be undefined. 1e39
// becomes FLT_MAX and an infinity becomes the limit of its sign. NaN skips the clamp and stays
// NaN; pick_variant then gives it no share of the draw.
float to_weight(double value) {
  if (std::isnan(value)) return static_cast<float>(value);
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Raw form of one variant, before its checks and compiling.
struct RawVariant {
  float weight = 0.0F;
  std::string text;
  std::vector<std::string> when;
};

// Plain copy of the document's fields before the id, condition and template checks. `text` holds
// the `template` key, whose name is a reserved word in C++.
struct RawEntry {
  std::string id, standard, language, region, text, source, validated_by, validated_on;
  Readback readback;
  std::vector<RawVariant> variants;
};

// Weight and template are required; without `when` the list stays empty, which makes the variant
// apply under any conditions.
std::optional<Fault> read_variant(const toml::Node& node, RawVariant& out) {
  if (!node.is_table()) return invalid_type("variants", node, "a table");
  static constexpr std::array<std::string_view, 2> required = {"weight", "template"};
  return walk_table(node, kVariantKeys, required, [&](std::string_view key, const toml::Node& value) -> std::optional<Fault> {
    if (key == "weight") {
      if (value.kind == toml::Node::Kind::Integer) {
        // No clamp is needed here: even the largest 64-bit integer, about 9.2e18, lies far below
        // FLT_MAX.
        out.weight = static_cast<float>(value.integer);
        return std::nullopt;
      }
      if (value.kind == toml::Node::Kind::Float) {
        out.weight = to_weight(value.floating);
        return std::nullopt;
      }
      return invalid_type(key, value, "a number");
    }
    if (key == "template") return read_string(key, value, out.text);
    // Only `when` can get this far, since walk_table has already refused keys outside
    // kVariantKeys. A key added to that list needs its own branch above.
    return read_strings(key, value, out.when);
  });
}

// Fills `out` through walk_table, which calls the lambda once per key. A fault in a nested table
// or variant is returned unchanged and stops the whole read.
std::optional<Fault> read_entry(const toml::Node& root, RawEntry& out) {
  static constexpr std::array<std::string_view, 6> required = {"id", "standard", "language", "region", "template",
                                                               "source"};
  return walk_table(root, kEntryKeys, required, [&](std::string_view key, const toml::Node& value) -> std::optional<Fault> {
    if (key == "id") return read_string(key, value, out.id);
    if (key == "standard") return read_string(key, value, out.standard);
    if (key == "language") return read_string(key, value, out.language);
    if (key == "region") return read_string(key, value, out.region);
    if (key == "template") return read_string(key, value, out.text);
    if (key == "source") return read_string(key, value, out.source);
    if (key == "validated_by") return read_string(key, value, out.validated_by);
    if (key == "validated_on") return read_string(key, value, out.validated_on);
    if (key == "readback") {
      if (!value.is_table()) return invalid_type(key, value, "a table");
      // No read-back list is required, so an absent or empty [readback] leaves all three empty and
      // expects_readback() false.
      return walk_table(value, kReadbackKeys, {}, [&](std::string_view list, const toml::Node& items) {
        auto& target = list == "mandatory" ? out.readback.mandatory
                       : list == "expected" ? out.readback.expected
                                            : out.readback.optional;
        return read_strings(list, items, target);
      });
    }
    // What remains is `variants`, by the same elimination as in read_variant. An empty array is
    // accepted.
    if (!value.is_array()) return invalid_type(key, value, "an array of tables");
    out.variants.clear();
    out.variants.reserve(value.items.size());
    for (const toml::Node& item : value.items) {
      RawVariant variant;
      if (auto fault = read_variant(item, variant)) return fault;
      out.variants.push_back(std::move(variant));
    }
    return std::nullopt;
  });
}

// The reader's message, with the hint when a top-level key was rejected by a table.
std::string with_hint(std::string description) {
  // These keys are all legal at the top level, so walk_table can only have refused one inside
  // [readback] or a variant. For example, `source` written below [readback] is reported as unknown
  // there and gets the hint. Other descriptions come back unchanged.
  for (const std::string_view key : kHintKeys) {
    if (description.find(fmt::format("unknown field `{}`", key)) != std::string::npos) {
      return fmt::format(
          "{}\nhint: `{}` is a top-level field, and in TOML a bare key written after a [table] or [[array]] belongs "
          "to that table. Move every top-level key ABOVE [readback] and [[variants]].",
          description, key);
    }
  }
  return description;
}

// Cuts at the last dot only, so "a.b.toml" gives "a.b". parse_entry compares the result with the
// declared id.
std::string file_stem(const std::filesystem::path& path) {
  const std::string name = common::text::path_text(path.filename());
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

CatalogError make_error(CatalogError::Kind kind, const std::filesystem::path& path) {
  // Initialised by position, so this list has to follow the member order of CatalogError. Callers
  // then fill in the members that belong to their kind.
  CatalogError e{kind, path, {}, {}, {}, {}, {}};
  return e;
}

// The match is case-sensitive and needs something before the dot: "x.toml" passes, while "x.TOML"
// and a bare ".toml" do not.
bool is_template_file_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "toml") == 0;
}

// Component by component, each compared bytewise, a prefix first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const int c = ia->native().compare(ib->native());
    if (c != 0) return c < 0;
  }
  return ia == a.end() && ib != b.end();
}

bool contains(std::span<const std::string> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

std::string CatalogError::describe() const {
  const std::string shown = common::text::path_text(path);
  switch (kind) {
    case Kind::Read: return fmt::format("could not read {}: {}", shown, message);
    case Kind::Toml: return fmt::format("{} is not valid TOML: {}", shown, message);
    case Kind::Template: return fmt::format("{}: {}", shown, phraseology::describe(template_error));
    case Kind::IdMismatch: return fmt::format("{} declares id {} but is named {}", shown, declared_id, file_stem);
    case Kind::Condition: {
      std::string list;
      for (const std::string_view w : VARIANT_CONDITIONS) {
        if (!list.empty()) list += ", ";
        list += fmt::format("\"{}\"", w);
      }
      return fmt::format("{}: variant condition {} is not one of [{}]", shown, word, list);
    }
  }
  // Every enumerator returns inside the switch, so this serves only a `kind` value outside the
  // enum.
  return fmt::format("{}: the template file is faulty", shown);
}

std::expected<Entry, CatalogError> parse_entry(std::string_view text, const std::filesystem::path& path) {
  // Outlives the parsed tree, which is dropped at the end of the next block. That works because
  // the readers copy strings into it and keep no views.
  RawEntry raw;
  {
    auto parsed = common::toml::parse(text, common::text::path_text(path));
    if (!parsed) {
      CatalogError e = make_error(CatalogError::Kind::Toml, path);
      e.message = with_hint(parsed.error().describe());
      return std::unexpected(std::move(e));
    }
    if (auto fault = read_entry(*parsed, raw)) {
      CatalogError e = make_error(CatalogError::Kind::Toml, path);
      e.message = with_hint(std::move(fault->text));
      return std::unexpected(std::move(e));
    }
  }
  const std::string stem = file_stem(path);
  // The comparison is exact, including case, and comes before any template is compiled, so a
  // misnamed file reports its name first.
  if (raw.id != stem) {
    CatalogError e = make_error(CatalogError::Kind::IdMismatch, path);
    e.declared_id = raw.id;
    e.file_stem = stem;
    return std::unexpected(std::move(e));
  }
  auto compiled = template_::parse(raw.text);
  if (!compiled) {
    CatalogError e = make_error(CatalogError::Kind::Template, path);
    e.template_error = compiled.error();
    return std::unexpected(std::move(e));
  }
  Entry entry;
  entry.compiled = std::move(*compiled);
  for (RawVariant& rv : raw.variants) {
    // A variant's condition words are checked before its own template, and variants in file order.
    // A misspelt word would otherwise never match in pick_variant, and the variant would silently
    // never be chosen.
    for (const std::string& word : rv.when) {
      if (std::find(VARIANT_CONDITIONS.begin(), VARIANT_CONDITIONS.end(), word) == VARIANT_CONDITIONS.end()) {
        CatalogError e = make_error(CatalogError::Kind::Condition, path);
        e.word = word;
        return std::unexpected(std::move(e));
      }
    }
    auto variant = template_::parse(rv.text);
    if (!variant) {
      CatalogError e = make_error(CatalogError::Kind::Template, path);
      e.template_error = variant.error();
      return std::unexpected(std::move(e));
    }
    entry.variants.push_back(Variant{std::move(*variant), std::move(rv.when), rv.weight});
  }
  entry.id = std::move(raw.id);
  entry.standard = std::move(raw.standard);
  entry.language = std::move(raw.language);
  entry.region = std::move(raw.region);
  entry.readback = std::move(raw.readback);
  entry.source = std::move(raw.source);
  entry.validated_by = std::move(raw.validated_by);
  entry.validated_on = std::move(raw.validated_on);
  entry.path = path;
  return entry;
}

std::expected<void, CatalogError> Catalog::parse_file(const std::filesystem::path& file) {
  auto text = common::files::read_whole_file(file);
  if (!text) {
    CatalogError e = make_error(CatalogError::Kind::Read, file);
    e.message = text.error().message();
    return std::unexpected(std::move(e));
  }
  // Checked before the TOML parser sees the text, and reported as a Read error although the file
  // itself was read.
  if (!unicode::is_valid_utf8(*text)) {
    CatalogError e = make_error(CatalogError::Kind::Read, file);
    e.message = "stream did not contain valid UTF-8";
    return std::unexpected(std::move(e));
  }
  auto entry = parse_entry(*text, file);
  if (!entry) return std::unexpected(std::move(entry.error()));
  // Built from copies before the entry is moved on the next line. Only the standard is
  // lower-cased, as in lookup; id, language and region must match exactly, and the entry keeps the
  // standard as written.
  CatalogKey key{entry->id, entry->language, unicode::to_lower(entry->standard), entry->region};
  // A later file with the same key replaces the earlier one. Since load_dir goes in path order,
  // "b/x.toml" wins over "a/x.toml" when both declare the same key.
  entries_.insert_or_assign(std::move(key), std::move(*entry));
  return {};
}

// Walks the tree depth first with an explicit stack and sorts at the end. Folders that cannot be
// listed are passed over without an error, so a missing corpus gives an empty list.
std::vector<std::filesystem::path> list_template_files(const std::filesystem::path& corpus) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::vector<fs::path> stack{corpus};
  // Folders already walked, by the path with every link resolved: a folder
  // link that leads back up the tree (or to any folder seen before) is not
  // walked again.
  std::set<fs::path> walked;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code resolved;
    // If the path cannot be resolved, the loop check is skipped and the folder is still tried; the
    // iterator below then decides whether it can be listed.
    fs::path real = fs::canonical(folder, resolved);
    if (!resolved && !walked.insert(std::move(real)).second) {
      common::logging::debug(kTarget, "folder already walked; skipped", {{"path", common::text::path_text(folder)}});
      continue;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    std::vector<fs::path> children;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      children.push_back(it->path());
    }
    // Names in order, pushed in reverse: the walk itself is then deterministic.
    std::sort(children.begin(), children.end(), path_less);
    std::vector<fs::path> folders;
    for (fs::path& child : children) {
      std::error_code sec;
      // Follows links, so a linked folder is walked like a real one. An entry whose status fails
      // is not dropped: with a template file name it is still listed, and load_dir will try to
      // read it.
      const fs::file_status status = fs::status(child, sec);
      if (!sec && fs::is_directory(status)) {
        folders.push_back(std::move(child));
      } else if (is_template_file_name(common::text::path_text(child.filename()))) {
        files.push_back(std::move(child));
      }
    }
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) stack.push_back(std::move(*f));
  }
  // The walk collects a folder's own files before those of its subfolders: "z.toml" comes ahead of
  // "b/x.toml". This sort gives the true path order, with "b/x.toml" first, on which replacement
  // and the first reported fault depend.
  std::sort(files.begin(), files.end(), path_less);
  return files;
}

std::expected<void, CatalogError> Catalog::load_dir(const std::filesystem::path& corpus) {
  // Works on a copy that already holds the current entries, so loading a second corpus adds to the
  // first. An early return discards the copy and leaves this catalog untouched.
  Catalog staged = *this;
  for (const std::filesystem::path& file : list_template_files(corpus)) {
    if (auto loaded = staged.parse_file(file); !loaded) {
      common::logging::warn(kTarget, "phrase catalog load failed", {{"error", loaded.error().describe()}});
      return loaded;
    }
  }
  *this = std::move(staged);
  common::logging::info(kTarget, "phrase catalog loaded",
                        {{"path", common::text::path_text(corpus)}, {"entries", size()}});
  return {};
}

std::expected<std::shared_ptr<const Catalog>, std::string> load_shared_catalog(const std::filesystem::path& corpus) {
  common::logging::info(kTarget, "phraseology corpus",
                        {{"channel", "core"}, {"path", common::text::path_text(corpus)}});
  auto catalog = std::make_shared<Catalog>();
  if (auto loaded = catalog->load_dir(corpus); !loaded) {
    return std::unexpected(
        fmt::format("phraseology corpus at {}: {}", common::text::path_text(corpus), loaded.error().describe()));
  }
  // load_dir succeeds on a missing or empty folder, so this test is what turns that case into a
  // start-up error.
  if (catalog->empty()) {
    return std::unexpected(fmt::format("no templates found under {}", common::text::path_text(corpus)));
  }
  return std::shared_ptr<const Catalog>(std::move(catalog));
}

// Tries the exact region, then "_base"; language and standard have no fallback. The pointer refers
// to the entry inside the map, and null means neither key exists. A later successful load_dir
// replaces the map and leaves such pointers dangling, while parse_file under the same key
// overwrites the entry in place.
const Entry* Catalog::lookup(std::string_view id, std::string_view language, std::string_view standard,
                             std::string_view region) const {
  CatalogKey key{std::string(id), std::string(language), unicode::to_lower(standard), std::string(region)};
  if (const auto it = entries_.find(key); it != entries_.end()) return &it->second;
  key.region = "_base";
  if (const auto it = entries_.find(key); it != entries_.end()) return &it->second;
  return nullptr;
}

bool Catalog::expects_readback(std::string_view id, std::string_view language, std::string_view region) const {
  const Entry* entry = lookup(id, language, "ICAO", region);
  // An unknown entry gives the same false as one with an empty mandatory list.
  return entry != nullptr && entry->expects_readback();
}

const Template& Entry::pick_variant(float draw, std::span<const std::string> conditions) const {
  std::vector<const Variant*> applicable;
  for (const Variant& v : variants) {
    // all_of is true for an empty list, so a variant without `when` always applies.
    if (std::all_of(v.when.begin(), v.when.end(), [&](const std::string& w) { return contains(conditions, w); })) {
      applicable.push_back(&v);
    }
  }
  if (applicable.empty()) return compiled;
  float total = 0.0F;
  for (const Variant* v : applicable) {
    // The comparison is false for NaN, zero and negative weights alike. The loop below must skip
    // the same ones, or its running sum would no longer match this total.
    if (v->weight > 0.0F) total += v->weight;
  }
  // With no positive weight there is nothing to draw from, so the first applicable variant in file
  // order is used whatever the draw.
  if (!(total > 0.0F)) return applicable.front()->compiled;
  // NaN draws count as 0.
  const float clamped = draw >= 0.0F ? std::min(draw, 1.0F) : 0.0F;
  const float target = clamped * total;
  float running = 0.0F;
  for (const Variant* v : applicable) {
    if (!(v->weight > 0.0F)) continue;
    running += v->weight;
    // Strictly greater, so a target that falls exactly on a boundary goes to the next variant.
    if (running > target) return v->compiled;
  }
  // Reached with a draw of 1 or more: the target then equals the total, and no running sum exceeds
  // it.
  return applicable.back()->compiled;
}

const Template& Entry::pick_variant(float draw, std::initializer_list<std::string_view> conditions) const {
  // The strings need to last only for the call, since the returned reference points into the entry
  // and not into this vector.
  std::vector<std::string> owned(conditions.begin(), conditions.end());
  return pick_variant(draw, std::span<const std::string>(owned));
}

// The wrappers refer to templates inside this entry, so they must not be used after it is
// destroyed or its variants change.
std::vector<std::reference_wrapper<const Template>> Entry::collect_templates() const {
  std::vector<std::reference_wrapper<const Template>> out;
  out.reserve(variants.size() + 1);
  out.emplace_back(compiled);
  for (const Variant& v : variants) out.emplace_back(v.compiled);
  return out;
}

// Trims and upper-cases first, so " kjfk " is read as "KJFK" and gives "us". Anything but four
// ASCII letters or digits gives "_base". The returned views point at string literals, so they
// outlive the local `code`.
std::string_view region_for_airport(std::string_view icao) {
  const std::string code = unicode::ascii_upper(unicode::trim(icao));
  if (code.size() != 4 || !std::all_of(code.begin(), code.end(), [](char c) {
        return unicode::is_ascii_letter(static_cast<unsigned char>(c)) ||
               unicode::is_ascii_digit(static_cast<unsigned char>(c));
      })) {
    return "_base";
  }
  // One letter decides here, while the table below needs two: "LEMD" matches "LE" and gives "es",
  // and "EGLL" matches nothing and gives "_base".
  if (code[0] == 'K') return "us";
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"SA", "ar"}, {"SC", "cl"}, {"SE", "ec"}, {"SG", "py"}, {"SK", "co"}, {"SL", "bo"},
      {"SP", "pe"}, {"SU", "uy"}, {"SV", "ve"}, {"MD", "do"}, {"MM", "mx"}, {"MP", "pa"},
      {"MR", "cr"}, {"GC", "es"}, {"LE", "es"}};
  const std::string_view pair = std::string_view(code).substr(0, 2);
  for (const auto& [prefix, region] : table) {
    if (prefix == pair) return region;
  }
  return "_base";
}

}  // namespace avrel::phraseology
