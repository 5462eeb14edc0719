#pragma once
// The flight's record: one JSON object per line, appended to one file per
// session, so a flight can be reviewed afterwards and the instructor can read
// it back while the flight goes on. A copy of every record may be streamed to
// a second consumer (the mirror).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/common/json/error.hpp"

namespace avrel::session {

struct SessionStart {
  std::string session;
  std::uint64_t at_ms = 0;
  std::string core_version;
  std::string language;
  std::uint64_t seed = 0;
  bool operator==(const SessionStart&) const = default;
};
struct Turn {
  std::uint64_t at_ms = 0;
  std::string station;
  std::string heard_raw;
  std::string heard;
  std::string intent;
  std::string template_id;  // key "template"
  std::string said;
  bool fast_path = false;
  std::uint32_t perceived_ms = 0;
  bool operator==(const Turn&) const = default;
};
struct Silence {
  std::uint64_t at_ms = 0;
  std::string reason;
  bool operator==(const Silence&) const = default;
};
struct Error {
  std::uint64_t at_ms = 0;
  std::string stage;
  std::string message;
  bool operator==(const Error&) const = default;
};
struct Unprompted {
  std::uint64_t at_ms = 0;
  std::string speaker;
  std::string template_id;  // key "template"
  std::string said;
  bool operator==(const Unprompted&) const = default;
};
struct Instructor {
  std::uint64_t at_ms = 0;
  std::string what;
  std::string heard;  // left out of the line when empty
  std::string said;
  bool operator==(const Instructor&) const = default;
};
struct SessionEnd {
  std::uint64_t at_ms = 0;
  std::uint32_t turns = 0;
  bool operator==(const SessionEnd&) const = default;
};

using Record = std::variant<SessionStart, Turn, Silence, Error, Unprompted, Instructor, SessionEnd>;

// The kind's name as the line carries it ("session-start", "turn", ...).
std::string_view kind_name(const Record& record) noexcept;

// Wall-clock milliseconds since 1970 (0 before it).
std::uint64_t now_ms() noexcept;

// The receiving side of the mirror. `send` gives false when the consumer has
// gone away. A sink that throws marks the recorder's mirror as broken.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual bool send(const Record& record) = 0;
};

// An unbounded channel of records: the sender never blocks.
class RecordChannel {
 public:
  class Receiver;
  // The sending end (to attach as the mirror) and the receiving end.
  static std::pair<std::shared_ptr<RecordSink>, std::unique_ptr<Receiver>> make();
};

class RecordChannel::Receiver {
 public:
  struct State;
  explicit Receiver(std::shared_ptr<State> state) noexcept;
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  // The next record, waiting for one; none once every sender has gone.
  std::optional<Record> receive();
  // The next record if one is waiting.
  std::optional<Record> try_receive();

 private:
  std::shared_ptr<State> state_;
};

// One per core process, shared by every writer. The file (created readable by
// its owner only: it holds the pilot's transcripts) stays open; what is written
// reaches the disk within a second, and all of it when the recorder goes.
class Recorder {
 public:
  explicit Recorder(std::optional<std::filesystem::path> file);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const std::optional<std::filesystem::path>& file() const noexcept { return file_; }
  bool mirror_broken() const noexcept { return mirror_broken_.load(); }

 private:
  friend void record_write(Recorder&, const Record&);
  friend void record_set_mirror(Recorder&, std::shared_ptr<RecordSink>);

  struct Disk;  // the open file and the thread that flushes it once a second

  std::optional<std::filesystem::path> file_;
  std::unique_ptr<Disk> disk_;
  std::mutex mirror_mutex_;
  std::shared_ptr<RecordSink> mirror_;  // under mirror_mutex_
  // Set when a holder of the mirror mutex failed midway: the slot's state is
  // then unknown, so mirroring stops for good.
  std::atomic<bool> mirror_broken_{false};
  std::atomic<bool> write_failed_{false};
};

void record_write(Recorder& recorder, const Record& record);
void record_set_mirror(Recorder& recorder, std::shared_ptr<RecordSink> sink);

namespace record {

// Appends one record as one line (and mirrors it). Never fails towards the
// caller: a failed write is warned about once per recorder.
inline void write_record(Recorder& recorder, const Record& r) { record_write(recorder, r); }
// Attaches the mirror, dropping any earlier one.
inline void set_mirror(Recorder& recorder, std::shared_ptr<RecordSink> sink) {
  record_set_mirror(recorder, std::move(sink));
}

// Writes `session-end` when the voice pipeline is ready and no process of
// this run has written one yet; the first attempt uses up the chance. True
// when the record went to the recorder.
bool write_session_end(Recorder& recorder, std::uint64_t turns, bool voice_ready);

// The line for a record, line feed included. Invalid UTF-8 in a text is
// written as U+FFFD so the line stays valid JSON.
std::string encode_record(const Record& r);
void append_encoded(std::string& out, const Record& r);

// One line to a record.
common::json::Result<Record> decode_record(std::string_view line);

// Every record of a file that decodes, in file order. An unreadable file
// gives an empty list; a bad line (a cut-off last line, a foreign line,
// invalid UTF-8) costs only itself.
std::vector<Record> read_records(const std::filesystem::path& file);
// The same from text already in memory.
std::vector<Record> records_from_text(std::string_view text);

// The taxi route of the latest taxi clearance (turn or unprompted) that
// names one; empty when none does.
std::string latest_taxi_route(const std::vector<Record>& records);
// The route named by one spoken clearance: lower case, after the first
// " via " (or " vía "), up to the first ';', ',' or '.', trimmed.
std::string taxi_route_of(std::string_view said);

}  // namespace record
}  // namespace avrel::session
