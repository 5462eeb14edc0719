#include "avrel/session/contact.hpp"

#include <avrel/common/elapsed.hpp>

namespace avrel::session {

std::vector<std::string_view> Ambience::conditions() const {
  std::vector<std::string_view> out;
  out.push_back(first_contact ? "first-contact" : "established");
  if (traffic_bucket == 0) out.push_back("quiet");
  if (traffic_bucket == 2) out.push_back("busy");
  if (greeting_due) out.push_back("greeting");
  return out;
}

bool StationMemory::greeting_due(double now_s) const noexcept {
  if (!last_contact_s) return true;
  // Across midnight UTC the time of day starts again from 0: 23:55 to 00:05
  // is ten minutes, not a day back.
  return common::elapsed_s(now_s, *last_contact_s) >= GREETING_WINDOW_S;
}

}  // namespace avrel::session
