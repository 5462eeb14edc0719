#include "avrel/session/contact.hpp"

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
  const double elapsed = now_s - *last_contact_s;
  return !(elapsed >= 0.0 && elapsed < GREETING_WINDOW_S);
}

}  // namespace avrel::session
