// Feeds one input to every reader of EFB answers and of the client's outside
// input. None may crash; the texts they make keep their stated bounds.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/text.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/credentials_answer.hpp"
#include "avrel/efb/ground_school.hpp"
#include "avrel/efb/messages_speech.hpp"
#include "avrel/efb/route_elements.hpp"

namespace efb = avrel::efb;
namespace client = avrel::efb::client;
namespace gs = avrel::efb::ground_school;

namespace {

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so C3 A9 counts as one. It
// does not validate: stray continuation bytes add nothing.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Unlike assert, this still stops the run when NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto base = client::check_base_url(text);
  if (base.outcome == client::BaseUrlCheck::Outcome::Accept) {
    // An accepted address must split again, and its authority may carry no user name or password
    // part, which an @ would mark.
    const auto parts = client::split_http_url(base.url);
    check(parts.has_value());
    check(parts->authority.find('@') == std::string::npos);
  }
  (void)client::parse_retry_after(text);
  // The first two bytes form the status, high byte first: 01 F4 is 500, also the value for shorter
  // input.
  const std::uint16_t status = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 500;
  const auto mapped = client::error_for_answer(status, text, text, 0, 0);
  check(!efb::describe_error(mapped).empty());
  (void)client::api_error_message(text);
  (void)client::api_error_detail(text);

  // The parser gets a copy it can overwrite. Afterwards only zero bytes may remain, whether or not
  // parsing succeeded, so that no key lingers in the answer's buffer.
  std::string body(text);
  if (auto keys = client::parse_credentials(body)) {
    for (const auto& [name, key] : keys->keys) check(!key.empty() && !name.empty());
  }
  check(body.find_first_not_of('\0') == std::string::npos);

  // The unread count may exceed the messages listed but not fall below it, and each id must be
  // usable in a path.
  if (auto inbox = efb::messages::read_messages_answer(text)) {
    check(inbox->unread >= inbox->messages.size());
    for (const auto& m : inbox->messages) check(efb::messages::mark_read_path(m.id).has_value());
  }
  // The limit is 0 to 255 and counts code points, not bytes.
  const std::size_t max = size > 0 ? data[0] : 60;
  const std::string spoken = efb::messages::speakable_text(text, "link", max);
  check(code_points(spoken) <= max);
  (void)efb::messages::mark_read_path(text);

  if (auto course = client::parse_ground_school(text)) {
    check(course->findings.size() <= gs::MAX_FINDINGS);
    check(course->lessons.size() <= gs::MAX_LESSON_ELEMENTS);
    std::vector<std::string> ids;
    for (const auto& [finding, lessons] : course->findings) {
      check(lessons.size() <= gs::MAX_LESSONS_PER_FINDING);
      ids.push_back(finding);
    }
    // One language may be missing from a lesson, but not both.
    for (const auto& l : course->lessons) check(!l.en.empty() || !l.es.empty());
    (void)gs::lesson_overview(*course, size % 2 == 0, 16);
    check(gs::lessons_for_findings(*course, ids, true, 2).size() <= 2);
  }
  (void)gs::normalise_title(text);

  if (auto v = avrel::common::json::parse(text)) {
    if (auto e = efb::model::read_route_element(*v)) check(!e->designator.empty());
    (void)gs::read_lesson(*v);
  }
  // The instructor's answer checked against a course whose titles are the
  // input's own lines: what comes back is no longer than the answer and
  // stays valid UTF-8.
  {
    std::vector<std::pair<std::string, std::string>> titles;
    std::size_t at = 0;
    // A missing final newline makes the end the text's size, and the step past it stops the loop.
    // Empty lines become empty titles, and at most 20 are taken.
    while (at < text.size() && titles.size() < 20) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      titles.emplace_back(std::string(text.substr(at, end - at)), std::string());
      at = end + 1;
    }
    const auto checked = gs::remove_unknown_lessons(text, titles, nullptr);
    // With nothing unknown the answer must come back byte for byte.
    if (checked.unknown.empty()) {
      check(checked.text == text);
    } else {
      // Trimmed pieces of the answer joined by single spaces: never longer.
      check(checked.text.size() <= text.size());
      // Validity is only demanded when the input had it, since arbitrary bytes may be broken
      // already.
      if (avrel::common::text::is_valid_utf8(text)) check(avrel::common::text::is_valid_utf8(checked.text));
    }
  }

  return 0;
}
