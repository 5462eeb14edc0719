#pragma once
// Structured logging shared by the core and the setup program: an event is a
// level, a target naming the emitting module, a message and named fields.
// Each event that passes the filter becomes one redacted line on standard error
// and in the log file.
//
// Targets: "AvrelCore::<module>" for the core's own modules, "avrel::<folder>"
// for the libraries (the folder picks the category: navdata -> NAV, ...). A
// field named "channel" with one of the ten category words overrides that.
//
// The filter comes from AVREL_LOG, else from AVREL_LOG_DEFAULT (the facility's
// own default variable), else "info". The line builder, the filter and the
// rotating file are in log_format.hpp; the masking of secrets in redact.hpp.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::logging {

enum class Level : std::uint8_t { trace, debug, info, warn, error };

// The lowest level written when neither variable names one.
inline constexpr Level DEFAULT_LEVEL = Level::info;

enum class LogCategory : std::uint8_t { pilot, atc, llm, audio, sim, nav, net, ipc, session, system };

// One field value as the event carries it. Texts are borrowed for the call only.
class FieldValue {
 public:
  enum class Kind : std::uint8_t { text, signed_integer, unsigned_integer, real, boolean, debug };

  FieldValue(std::string_view text) noexcept : kind_(Kind::text), text_(text) {}
  FieldValue(const char* text) noexcept : kind_(Kind::text), text_(text) {}
  FieldValue(const std::string& text) noexcept : kind_(Kind::text), text_(text) {}
  FieldValue(bool value) noexcept : kind_(Kind::boolean), unsigned_(value ? 1U : 0U) {}
  FieldValue(double value) noexcept : kind_(Kind::real), real_(value) {}
  FieldValue(float value) noexcept : kind_(Kind::real), real_(static_cast<double>(value)) {}
  template <std::signed_integral I>
  FieldValue(I value) noexcept : kind_(Kind::signed_integer), signed_(static_cast<std::int64_t>(value)) {}
  template <std::unsigned_integral I>
    requires(!std::same_as<I, bool>)
  FieldValue(I value) noexcept : kind_(Kind::unsigned_integer), unsigned_(static_cast<std::uint64_t>(value)) {}

  // A value already in its debug form (for example an enumeration's name);
  // written as given.
  static FieldValue debug(std::string_view text) noexcept {
    FieldValue v(text);
    v.kind_ = Kind::debug;
    return v;
  }

  // A text that names which one of the code's own choices was taken (a
  // phrase's key, where a key came from), never outside text nor a secret:
  // not masked for its field's name ("key", "credential"), though a provider
  // key in it would still be.
  static FieldValue choice(std::string_view text) noexcept {
    FieldValue v(text);
    v.choice_ = true;
    return v;
  }

  Kind kind() const noexcept { return kind_; }
  bool is_choice() const noexcept { return choice_; }
  std::string_view text() const noexcept { return text_; }
  std::int64_t signed_value() const noexcept { return signed_; }
  std::uint64_t unsigned_value() const noexcept { return unsigned_; }
  double real() const noexcept { return real_; }
  bool boolean() const noexcept { return unsigned_ != 0; }

 private:
  Kind kind_;
  std::string_view text_{};
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double real_ = 0.0;
  bool choice_ = false;
};

struct Field {
  std::string_view name;
  FieldValue value;
};

// Sets up logging for the core process (log file, rotation, filter from
// AVREL_LOG). Runs once; later calls return at once. Before it, events still
// reach an active Capture but are otherwise dropped.
void init();

// Whether an event of this level and target would be written (use it to skip
// building an expensive message).
bool enabled(Level level, std::string_view target) noexcept;

// Logs one event. Never fails and never throws.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {}) noexcept;

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  event(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  event(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  event(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  event(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  event(Level::error, target, message, fields);
}

// One event as a test sees it: the field text is what the line carries after
// the message (without the two separating spaces), and the line is the whole
// redacted line without its time stamp.
struct CapturedEvent {
  Level level;
  std::string target;
  std::string message;
  std::string fields;
  LogCategory category;
  std::string line;
};

// While alive, every event (whatever the filter says) is also recorded here.
// One capture at a time per process; meant for tests. Given a level, only
// events of at least that level are built and kept, so that a benchmark pays
// for the lines a process filtered at that level formats, and no others.
class Capture {
 public:
  Capture();
  explicit Capture(Level lowest);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<CapturedEvent> events() const;
  // Events of at least this level whose message contains the text.
  std::size_t count(Level level, std::string_view message_part) const;
  void clear();
};

}  // namespace avrel::common::logging
