#include <avrel/llm/provider_trace.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>


#include <avrel/common/log.hpp>
#include <avrel/common/log_format.hpp>
#include <avrel/common/text.hpp>
#include <avrel/llm/prompt_texts.hpp>
#include <avrel/platform/environment.hpp>

#include "llm_cloud_support.hpp"

namespace avrel::llm::trace {

namespace logging = common::logging;

namespace {

constexpr std::string_view kProviderTarget = "avrel_llm::provider";
constexpr std::string_view kMarker = " \xE2\x8F\x8E ";  // " ⏎ "

}  // namespace

const std::string& switch_text() {
  static const std::string text = [] {
    auto value = avrel::platform::environment::variable("AVREL_TRACE");
    if (!value || !avrel::common::text::is_valid_utf8(*value)) return std::string(kDefaultSwitch);
    return std::move(*value);
  }();
  return text;
}

bool category_in(std::string_view value, std::string_view category) {
  if (value == "off") return false;
  if (value == "all") return true;
  while (true) {
    const auto comma = value.find(',');
    if (trim_text(value.substr(0, comma)) == category) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

bool category_enabled(std::string_view category) { return category_in(switch_text(), category); }

std::string flatten_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += kMarker;
    } else {
      out += c;
    }
  }
  return out;
}

void log_exchange(std::string_view kind, std::string_view model, std::string_view asked, std::string_view answered) {
  if (!category_enabled("llm")) return;
  if (!logging::enabled(logging::Level::info, kProviderTarget)) return;
  // The line is cut at the log's cap: no more of a huge answer is copied.
  const auto head = [](std::string_view s) { return s.substr(0, std::min(s.size(), logging::MAX_LINE_BYTES)); };
  const std::string flat_asked = flatten_lines(head(asked));
  const std::string flat_answered = flatten_lines(head(answered));
  logging::info(kProviderTarget, "exchange",
                {{"channel", "llm"}, {"kind", kind}, {"model", model}, {"asked", flat_asked},
                 {"answered", flat_answered}});
}

}  // namespace avrel::llm::trace
