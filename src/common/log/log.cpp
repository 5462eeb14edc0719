// Interim writer: plain lines on standard error and the test capture. The full
// line format, redaction, filter and rotating file replace this.
#include "avrel/common/log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace avrel::common::logging {
namespace {

std::mutex capture_mutex;
std::vector<CapturedEvent>* capture_sink = nullptr;

constexpr std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO ";
    case Level::warn: return "WARN ";
    case Level::error: return "ERROR";
  }
  return "INFO ";
}

std::string field_text(std::initializer_list<Field> fields) {
  std::string out;
  for (const Field& f : fields) {
    if (f.name == "channel") continue;
    if (!out.empty()) out.push_back(' ');
    out.append(f.name);
    out.push_back('=');
    const FieldValue& v = f.value;
    switch (v.kind()) {
      case FieldValue::Kind::text:
      case FieldValue::Kind::debug: out.append(v.text()); break;
      case FieldValue::Kind::signed_integer: out += fmt::format("{}", v.signed_value()); break;
      case FieldValue::Kind::unsigned_integer: out += fmt::format("{}", v.unsigned_value()); break;
      case FieldValue::Kind::real: out += fmt::format("{}", v.real()); break;
      case FieldValue::Kind::boolean: out.append(v.boolean() ? "true" : "false"); break;
    }
  }
  return out;
}

}  // namespace

void init() {}

bool enabled(Level level, std::string_view) noexcept { return level >= Level::info; }

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) noexcept {
  try {
    std::string fields_text = field_text(fields);
    std::string line = fmt::format("CORE  SYSTEM   {}  {}", level_name(level), message);
    if (!fields_text.empty()) line += "  " + fields_text;
    {
      std::lock_guard lock(capture_mutex);
      if (capture_sink != nullptr) {
        capture_sink->push_back(CapturedEvent{level, std::string(target), std::string(message), fields_text,
                                              LogCategory::system, line});
      }
    }
    if (level >= Level::info) std::fprintf(stderr, "%s\n", line.c_str());
  } catch (...) {
    // Logging never fails the caller.
  }
}

namespace {
std::vector<CapturedEvent> captured;
}

Capture::Capture() {
  std::lock_guard lock(capture_mutex);
  captured.clear();
  capture_sink = &captured;
}

Capture::~Capture() {
  std::lock_guard lock(capture_mutex);
  capture_sink = nullptr;
  captured.clear();
}

std::vector<CapturedEvent> Capture::events() const {
  std::lock_guard lock(capture_mutex);
  return captured;
}

std::size_t Capture::count(Level level, std::string_view message_part) const {
  std::lock_guard lock(capture_mutex);
  std::size_t n = 0;
  for (const auto& e : captured) {
    if (e.level >= level && e.message.find(message_part) != std::string::npos) ++n;
  }
  return n;
}

void Capture::clear() {
  std::lock_guard lock(capture_mutex);
  captured.clear();
}

}  // namespace avrel::common::logging
