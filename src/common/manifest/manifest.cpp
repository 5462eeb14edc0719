#include "avrel/common/manifest.hpp"

#include <limits>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"

namespace avrel::common::manifest {
namespace {

using json::Reader;
using json::Status;

// `schema`: an integer 0 to 4294967295; null, a fraction, an exponent, a
// negative or larger integer fail.
struct SchemaNumber {
  using type = std::uint32_t;
  static Status text(Reader& r, type& out) {
    if (r.peek() != '-' && (r.peek() < '0' || r.peek() > '9')) return std::unexpected(r.invalid_type_here("u32"));
    const std::size_t start = r.offset();
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    if (n->form == json::Number::Form::f64) {
      return std::unexpected(r.error_at(json::invalid_type(Reader::describe(*n), "u32"), start));
    }
    if (n->form == json::Number::Form::i64 || n->u > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(r.error_at(json::invalid_value(Reader::describe(*n), "u32"), start));
    }
    out = static_cast<std::uint32_t>(n->u);
    return {};
  }
  static Status value(const json::Value& v, type& out) {
    if (!v.is_number() || !v.as_number().is_integer()) return std::unexpected(json::invalid_type_of(v, "u32"));
    const auto& n = v.as_number();
    if (n.form != json::Number::Form::u64 || n.u > std::numeric_limits<std::uint32_t>::max()) {
      return json::fail(json::invalid_value(Reader::describe(n), "u32"));
    }
    out = static_cast<std::uint32_t>(n.u);
    return {};
  }
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v) { w.value(json::Value::u64(v)); }
};

// `downloads`: an object (null fails) whose members are kept whole; a platform
// given twice keeps its later value.
struct DownloadMap {
  using type = std::map<std::string, json::Value, std::less<>>;
  static Status text(Reader& r, type& out) { return json::read_map(r, out, json::AnyValue::text); }
  static Status value(const json::Value& v, type& out) { return json::read_map_value(v, out, json::AnyValue::value); }
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) {
    w.begin_object();
    for (const auto& [key, entry] : v) {
      w.key(key);
      w.value(entry);
    }
    w.end_object();
  }
};

inline constexpr auto signature_table = json::record<SignatureField>(
    "struct SignatureField", json::field<&SignatureField::algorithm, json::PlainText>("algorithm"),
    json::field<&SignatureField::key, json::PlainText>("key"),
    json::field<&SignatureField::value, json::PlainText>("value"));

inline constexpr auto release_table = json::record<Release>(
    "struct Release", json::required_field<&Release::version, json::PlainText>("version"),
    json::field<&Release::display, json::OptText>("display"),
    json::field<&Release::downloads, DownloadMap>("downloads"),
    json::field<&Release::signature, json::OptRecord<signature_table>>("signature"));

// A release in its positional form must hold the version: the failure then
// names the array's length rather than the missing key.
Status read_release_at(Reader& r, Release& out) {
  const bool positional = r.peek() == '[';
  const std::size_t start = r.offset();
  auto s = json::read_record(r, release_table, out);
  if (!s && positional && s.error().message == json::missing_field("version")) {
    return std::unexpected(r.error_at(json::invalid_length(0, "struct Release with 4 elements"), start));
  }
  return s;
}

// The release's own rule: the table's, but the positional failure names the
// array's length (see read_release_at).
struct ReleaseRecord : json::Nested<release_table> {
  static Status text(Reader& r, type& out) { return read_release_at(r, out); }
};
using OptRelease = json::Optional<ReleaseRecord>;

// The document; `given` tells a positional manifest that stopped before the
// release apart from one that named it (null included).
struct ManifestRead {
  Manifest manifest;
  bool release_given = false;
};


Status read_product(Reader& r, ManifestRead& m) {
  m.release_given = true;
  return OptRelease::text(r, m.manifest.avrelatc);
}
Status read_schema(Reader& r, ManifestRead& m) { return SchemaNumber::text(r, m.manifest.schema); }

const json::RecordTable<ManifestRead, 2> manifest_table{
    "struct Manifest",
    {{
        json::FieldSpec<ManifestRead>{"schema", {}, false, &read_schema, nullptr,
                                      [](ManifestRead& m) { m.manifest.schema = 0; }, nullptr},
        json::FieldSpec<ManifestRead>{"avrelatc", {}, false, &read_product, nullptr,
                                      [](ManifestRead& m) { m.manifest.avrelatc.reset(); }, nullptr},
    }}};

}  // namespace

json::Result<Manifest> read_manifest(std::string_view text) {
  Reader r(text);
  ManifestRead out;
  const bool positional = r.peek() == '[';
  const std::size_t start = r.offset();
  if (auto s = json::read_record(r, manifest_table, out); !s) return std::unexpected(s.error());
  if (positional && !out.release_given) {
    return std::unexpected(r.error_at(json::invalid_length(1, "struct Manifest with 2 elements"), start));
  }
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return std::move(out.manifest);
}

json::Result<Release> read_release(std::string_view text) {
  Reader r(text);
  Release out;
  if (auto s = read_release_at(r, out); !s) return std::unexpected(s.error());
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return out;
}

json::Result<SignatureField> read_signature(std::string_view text) {
  return json::read_record_text(text, signature_table);
}

std::optional<std::vector<DownloadView>> download_views(const Release& release) {
  std::vector<DownloadView> out;
  out.reserve(release.downloads.size());
  for (const auto& [platform, entry] : release.downloads) {
    if (!entry.is_object()) return std::nullopt;
    const json::Value* url = entry.find("url");
    const json::Value* sha256 = entry.find("sha256");
    const json::Value* bytes = entry.find("bytes");
    if (url == nullptr || !url->is_string() || sha256 == nullptr || !sha256->is_string() || bytes == nullptr ||
        !bytes->is_number() || bytes->as_number().form != json::Number::Form::u64) {
      return std::nullopt;
    }
    out.push_back(DownloadView{platform, url->as_string(), sha256->as_string(), bytes->as_number().u});
  }
  return out;
}

}  // namespace avrel::common::manifest
