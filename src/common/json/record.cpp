#include "avrel/common/json/record.hpp"

#include <cmath>

#include "avrel/common/json/number_text.hpp"

namespace avrel::common::json {

Error invalid_type_of(const Value& v, std::string_view expected) {
  return Error{invalid_type(Reader::describe(v), expected), std::nullopt};
}

std::optional<std::string> opt_text_from_value(const Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_number()) return record_text(v.as_number());
  return std::nullopt;
}

std::string text_or_empty_from_value(const Value& v) {
  auto t = opt_text_from_value(v);
  return t ? std::move(*t) : std::string();
}

std::optional<double> opt_number_from_value(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_number().as_f64();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> opt_bool_from_value(const Value& v) {
  if (!v.is_bool()) return std::nullopt;
  return v.as_bool();
}

std::vector<std::string> text_list_from_value(const Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.as_array()) {
    if (e.is_string()) {
      out.push_back(e.as_string());
    } else if (e.is_number()) {
      out.push_back(record_text(e.as_number()));
    }
  }
  return out;
}

Result<std::optional<std::string>> opt_text_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_text_from_value(*v);
}
Result<std::string> text_or_empty_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return text_or_empty_from_value(*v);
}
Result<std::optional<double>> opt_number_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_number_from_value(*v);
}
Result<std::optional<bool>> opt_bool_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_bool_from_value(*v);
}

Result<Array> list_from_value(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
  return v.as_array();
}

// --- strict rules ----------------------------------------------------------

Status PlainText::text(Reader& r, type& out) {
  auto s = r.string();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}
Status PlainText::value(const Value& v, type& out) {
  if (!v.is_string()) return std::unexpected(invalid_type_of(v, "a string"));
  out = v.as_string();
  return {};
}

Status OptText::text(Reader& r, type& out) {
  auto n = r.null();
  if (!n) return std::unexpected(n.error());
  if (*n) {
    out.reset();
    return {};
  }
  auto s = r.string();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}
Status OptText::value(const Value& v, type& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return std::unexpected(invalid_type_of(v, "a string"));
  out = v.as_string();
  return {};
}
void OptText::write(Writer& w, const type& v) {
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

Status OptNumber::text(Reader& r, type& out) {
  auto n = r.null();
  if (!n) return std::unexpected(n.error());
  if (*n) {
    out.reset();
    return {};
  }
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("f64"));
  auto num = r.number();
  if (!num) return std::unexpected(num.error());
  out = num->as_f64();
  return {};
}
Status OptNumber::value(const Value& v, type& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_number()) return std::unexpected(invalid_type_of(v, "f64"));
  out = v.as_number().as_f64();
  return {};
}
void OptNumber::write(Writer& w, const type& v) {
  if (v) {
    w.f64(*v);
  } else {
    w.null();
  }
}

Status OptBool::text(Reader& r, type& out) {
  auto n = r.null();
  if (!n) return std::unexpected(n.error());
  if (*n) {
    out.reset();
    return {};
  }
  auto b = r.boolean();
  if (!b) return std::unexpected(b.error());
  out = *b;
  return {};
}
Status OptBool::value(const Value& v, type& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_bool()) return std::unexpected(invalid_type_of(v, "a boolean"));
  out = v.as_bool();
  return {};
}
void OptBool::write(Writer& w, const type& v) {
  if (v) {
    w.boolean(*v);
  } else {
    w.null();
  }
}

namespace {
Status count_from_number(const Number& n, std::optional<std::uint32_t>& out) {
  if (n.form == Number::Form::u64 && n.u <= 0xFFFFFFFFULL) {
    out = static_cast<std::uint32_t>(n.u);
    return {};
  }
  if (n.form == Number::Form::f64) {
    return fail(invalid_type(Reader::describe(n), "u32"));
  }
  return fail(invalid_value(Reader::describe(n), "u32"));
}
}  // namespace

Status OptCount::text(Reader& r, type& out) {
  auto n = r.null();
  if (!n) return std::unexpected(n.error());
  if (*n) {
    out.reset();
    return {};
  }
  const char c = r.peek();
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("u32"));
  auto num = r.number();
  if (!num) return std::unexpected(num.error());
  if (auto s = count_from_number(*num, out); !s) {
    return std::unexpected(r.error_at(s.error().message, r.offset()));
  }
  return {};
}
Status OptCount::value(const Value& v, type& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_number()) return std::unexpected(invalid_type_of(v, "u32"));
  return count_from_number(v.as_number(), out);
}
void OptCount::write(Writer& w, const type& v) {
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

Status LenientText::text(Reader& r, type& out) {
  auto t = opt_text_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = std::move(*t);
  return {};
}
Status TextOrEmpty::text(Reader& r, type& out) {
  auto t = text_or_empty_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = std::move(*t);
  return {};
}
Status LenientNumber::text(Reader& r, type& out) {
  auto t = opt_number_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}
Status LenientBool::text(Reader& r, type& out) {
  auto t = opt_bool_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}
Status TextList::text(Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  out = text_list_from_value(*v);
  return {};
}
void TextList::write(Writer& w, const type& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}
Status AnyValue::text(Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

}  // namespace avrel::common::json
