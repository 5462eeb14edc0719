#pragma once
// The roads by which the proactive side says what nobody asked for: the
// controller's own calls (follow-up repeats, unprompted calls) and the
// simulated traffic's exchanges. Both return at once; the speech follows
// from tasks on the turn context's executor. The proactive loop holds them
// behind this interface, so its tests record instead of speaking.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <avrel/atc/response.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/core/voice/standby.hpp>

namespace avrel::core::ambient {

inline constexpr audio::Duration kChatterLifetime = std::chrono::seconds(90);
inline constexpr std::size_t kRecentExchangesKept = 5;

// One line of a simulated exchange.
struct PhantomLine {
  std::string template_id;
  atc::TextMap slots;
  bool controller = false;    // the controller's line, else an aircraft's
  std::string station;        // the station the line is on or from
  std::uint8_t voice_index = 0;  // a pilot line's voice: 0 echo, 1 alloy, 2 sage, 3 verse
  bool spanish = false;
};

struct RecentExchange {
  std::string label;
  std::string text;  // the lines said, joined by " — "
  audio::Instant at{};
};

class UnpromptedVoice {
 public:
  virtual ~UnpromptedVoice() = default;
  // Rendered, noted with the controller and recorded as "tower" at once;
  // synthesised and queued by a task.
  virtual void speak_proactive(atc::ControllerResponse response) = 0;
  // One exchange at a time: one offered while another plays is dropped.
  virtual void speak_exchange(std::vector<PhantomLine> lines) = 0;
  // The same, its lines made only once the exchange is taken, off the
  // caller's thread where the voice has one of its own (the words cost more
  // than the sample that decided them); by default made and offered at once.
  virtual void speak_exchange_made_by(std::function<std::vector<PhantomLine>()> make) {
    if (make) speak_exchange(make());
  }
  // The last exchanges said, oldest first.
  virtual std::vector<RecentExchange> recent_exchanges() const { return {}; }
};

// The voice of the turn context: its renderer, voices, recorder and radio.
std::shared_ptr<UnpromptedVoice> turn_unprompted_voice(std::shared_ptr<TurnContext> ctx);

// The label of an exchange: its first line's template id without "pilot-".
std::string exchange_label(const std::vector<PhantomLine>& lines);
// "echo", "alloy", "sage", "verse" (an index past 3 wraps).
std::string_view pilot_voice(std::uint8_t index) noexcept;

}  // namespace avrel::core::ambient
