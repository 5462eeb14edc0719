/*
 * Turns session records into JSON lines and back, and carries them to a file and an optional
 * mirror. A record handed to record_write goes first to the mirror, under the mirror mutex, and is
 * then encoded and appended by the recorder's Disk, whose own thread flushes in the background.
 * One field table per record kind drives both writing and reading, so the two stay in step.
 * Reading finds the kind, picks its table and drops lines that do not decode. The in-memory
 * channel is a ready-made mirror whose two ends share one locked state.
 */
#include "avrel/session/record.hpp"

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/common/log.hpp"
#include "avrel/platform/file_io.hpp"
#include "utf8_text.hpp"
#include <avrel/common/path_text.hpp>

namespace avrel::session {

namespace json = common::json;
namespace logging = common::logging;
namespace file_io = platform::file_io;

namespace {

constexpr std::string_view LOG_TARGET = "avrel::session";

// Texts are read as plain JSON strings and written with bad bytes replaced.
struct LineText {
  using type = std::string;
  static json::Status text(json::Reader& r, type& out) { return json::PlainText::text(r, out); }
  static json::Status value(const json::Value& v, type& out) { return json::PlainText::value(v, out); }
  static void absent(type& out) { out.clear(); }
  static void write(json::Writer& w, const type& v) {
    // Checked on writing, so valid text goes to the writer without a repaired copy being made.
    if (valid_utf8(v)) {
      w.string(v);
    } else {
      w.string(replace_invalid_utf8(v));
    }
  }
};

// A non-negative JSON integer no larger than Max: no fraction, no exponent,
// no quotes, no null.
template <class T, std::uint64_t Max, const char* Name>
struct StrictUnsigned {
  using type = T;
  // Sorts failures into two errors: a wrong type (a string, null, a fraction) and a wrong value (a
  // negative or too large integer). For U32, 4294967296 is read as a number but exceeds Max, so it
  // is an invalid value.
  static json::Status text(json::Reader& r, type& out) {
    const char c = r.peek();
    // A minus sign is let through so that a negative number is reported as a number with a bad
    // value.
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here(Name));
    // Taken before the number is consumed, so the error points at its start and not behind it.
    const std::size_t at = r.offset();
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    if (n->form == json::Number::Form::u64 && n->u <= Max) {
      out = static_cast<T>(n->u);
      return {};
    }
    const std::string found = json::Reader::describe(*n);
    if (n->form == json::Number::Form::f64) {
      return std::unexpected(r.error_at(json::invalid_type(found, Name), at));
    }
    return std::unexpected(r.error_at(json::invalid_value(found, Name), at));
  }
  // These fields are read straight from text; the tree form exists to complete the codec's
  // interface and fails if used.
  static json::Status value(const json::Value&, type&) { return json::fail("not read from trees"); }
  static void absent(type& out) { out = 0; }
  static void write(json::Writer& w, const type& v) { w.u64(v); }
};
// Named arrays, because a string literal cannot be a template argument for a const char*
// parameter.
constexpr char U64_NAME[] = "u64";
constexpr char U32_NAME[] = "u32";
using U64 = StrictUnsigned<std::uint64_t, UINT64_MAX, U64_NAME>;
using U32 = StrictUnsigned<std::uint32_t, UINT32_MAX, U32_NAME>;

struct Bool {
  using type = bool;
  static json::Status text(json::Reader& r, type& out) {
    const char c = r.peek();
    if (c != 't' && c != 'f') return std::unexpected(r.invalid_type_here("a boolean"));
    auto b = r.boolean();
    if (!b) return std::unexpected(b.error());
    out = *b;
    return {};
  }
  static json::Status value(const json::Value&, type&) { return json::fail("not read from trees"); }
  static void absent(type& out) { out = false; }
  static void write(json::Writer& w, const type& v) { w.boolean(v); }
};

using json::field;
using json::required_field;

// In this and the following tables the order of entries is the order of keys in a written line,
// and the quoted names are the file format: renaming one makes lines already on disk fail for a
// missing field.
constexpr auto session_start_table = json::record<SessionStart>(
    "struct variant Record::SessionStart", required_field<&SessionStart::session, LineText>("session"),
    required_field<&SessionStart::at_ms, U64>("at_ms"),
    required_field<&SessionStart::core_version, LineText>("core_version"),
    required_field<&SessionStart::language, LineText>("language"),
    required_field<&SessionStart::seed, U64>("seed"));
constexpr auto turn_table = json::record<Turn>(
    "struct variant Record::Turn", required_field<&Turn::at_ms, U64>("at_ms"),
    required_field<&Turn::station, LineText>("station"), required_field<&Turn::heard_raw, LineText>("heard_raw"),
    required_field<&Turn::heard, LineText>("heard"), required_field<&Turn::intent, LineText>("intent"),
    required_field<&Turn::template_id, LineText>("template"), required_field<&Turn::said, LineText>("said"),
    required_field<&Turn::fast_path, Bool>("fast_path"), required_field<&Turn::perceived_ms, U32>("perceived_ms"));
constexpr auto silence_table =
    json::record<Silence>("struct variant Record::Silence", required_field<&Silence::at_ms, U64>("at_ms"),
                          required_field<&Silence::reason, LineText>("reason"));
constexpr auto error_table = json::record<Error>(
    "struct variant Record::Error", required_field<&Error::at_ms, U64>("at_ms"),
    required_field<&Error::stage, LineText>("stage"), required_field<&Error::message, LineText>("message"));
constexpr auto unprompted_table = json::record<Unprompted>(
    "struct variant Record::Unprompted", required_field<&Unprompted::at_ms, U64>("at_ms"),
    required_field<&Unprompted::speaker, LineText>("speaker"),
    required_field<&Unprompted::template_id, LineText>("template"),
    required_field<&Unprompted::said, LineText>("said"));
// "heard" is the one field that need not be there: the writer leaves it out when empty, and
// reading a line without it gives an empty text again.
constexpr auto instructor_table = json::record<Instructor>(
    "struct variant Record::Instructor", required_field<&Instructor::at_ms, U64>("at_ms"),
    required_field<&Instructor::what, LineText>("what"), field<&Instructor::heard, LineText>("heard"),
    required_field<&Instructor::said, LineText>("said"));
constexpr auto session_end_table =
    json::record<SessionEnd>("struct variant Record::SessionEnd", required_field<&SessionEnd::at_ms, U64>("at_ms"),
                             required_field<&SessionEnd::turns, U32>("turns"));

// Indexed by the variant's index, so the names must stand in the order of Record's alternatives;
// the assertion below checks the count, not the order.
constexpr std::string_view KIND_NAMES[] = {"session-start", "turn",       "silence",    "error",
                                           "unprompted",    "instructor", "session-end"};
static_assert(std::size(KIND_NAMES) == std::variant_size_v<Record>);

// The last branch takes whatever is not named above it, so a new record kind needs its own branch
// here or it would be given SessionEnd's table.
template <class R>
constexpr const auto& table_of() {
  if constexpr (std::is_same_v<R, SessionStart>) return session_start_table;
  else if constexpr (std::is_same_v<R, Turn>) return turn_table;
  else if constexpr (std::is_same_v<R, Silence>) return silence_table;
  else if constexpr (std::is_same_v<R, Error>) return error_table;
  else if constexpr (std::is_same_v<R, Unprompted>) return unprompted_table;
  else if constexpr (std::is_same_v<R, Instructor>) return instructor_table;
  else return session_end_table;
}

// Deeper nesting than this inside one line is refused before reading.
constexpr std::size_t MAX_LINE_DEPTH = 128;

// A plain scan that counts open brackets outside strings, without checking the JSON. 128 levels
// pass and the 129th is refused.
bool too_deep(std::string_view line) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > MAX_LINE_DEPTH) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      // A surplus closing bracket must not take the unsigned depth below zero; judging it is left
      // to the reader.
      --depth;
    }
  }
  return false;
}

// The fields after "kind", read straight on: the single pass taken when
// nothing but "v" stands before the kind (as every line this writer makes).
template <class R, std::size_t N>
json::Result<R> read_rest(json::Reader& r, const json::RecordTable<R, N>& table) {
  R out{};
  std::bitset<N> filled;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // The caller has already consumed one "kind", so another one here is a duplicate although the
    // table does not know the key.
    if (key == "kind") return std::unexpected(r.error_at(json::duplicate_field("kind"), r.offset()));
    // index_of gives N for an unknown key. Its value is skipped, so extra keys do not cost the
    // record.
    const std::size_t i = table.index_of(key);
    if (i == N) {
      if (auto s = r.skip(); !s) return std::unexpected(s.error());
      continue;
    }
    if (filled.test(i)) return std::unexpected(r.error_at(json::duplicate_field(table.fields[i].key), r.offset()));
    filled.set(i);
    if (auto s = table.fields[i].read_text(r, out); !s) return std::unexpected(s.error());
  }
  // Comes before the check for missing fields, so malformed text after the object is reported
  // first.
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  for (std::size_t i = 0; i < N; ++i) {
    if (filled.test(i)) continue;
    if (table.fields[i].required) return json::fail(json::missing_field(table.fields[i].key));
    table.fields[i].absent(out);
  }
  return out;
}

// With `rest`, the reader stands after the kind and reads on; without, the
// whole line is read again through the kind's table.
template <std::size_t I = 0>
json::Result<Record> decode_kind(std::size_t index, std::string_view line, json::Reader* rest) {
  // Turns the run-time index into a type by trying the alternatives in order: index 2 fails for I
  // = 0 and 1, then builds a Silence. The recursion ends at the variant's size.
  if constexpr (I < std::variant_size_v<Record>) {
    if (index == I) {
      using R = std::variant_alternative_t<I, Record>;
      auto r = rest ? read_rest(*rest, table_of<R>()) : json::read_record_text(line, table_of<R>());
      if (!r) return std::unexpected(r.error());
      return Record(std::in_place_index<I>, std::move(*r));
    }
    return decode_kind<I + 1>(index, line, rest);
  } else {
    return json::fail("unknown kind");
  }
}

}  // namespace

std::string_view kind_name(const Record& record) noexcept { return KIND_NAMES[record.index()]; }

// The system clock can stand before 1970; the negative count would become a huge number when cast,
// so it is held at 0.
std::uint64_t now_ms() noexcept {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// ---------------------------------------------------------------------------
// The mirror channel.

struct RecordChannel::Receiver::State {
  // Guards the queue and both flags. Each end holds a shared pointer to this state, so it outlives
  // whichever end goes first.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Record> queue;
  bool receiver_alive = true;
  bool sender_alive = true;
};

namespace {
class ChannelSender final : public RecordSink {
 public:
  explicit ChannelSender(std::shared_ptr<RecordChannel::Receiver::State> s) : state_(std::move(s)) {}
  ~ChannelSender() override {
    {
      // The flag changes under the lock, so a receiver cannot check it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->ready.notify_all();
  }
  bool send(const Record& record) override {
    {
      std::lock_guard lock(state_->mutex);
      // With nobody left to read, queueing would only grow memory, so the record is refused.
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(record);
    }
    // Sent after the lock is released, so the woken receiver need not wait for it.
    state_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<RecordChannel::Receiver::State> state_;
};
}  // namespace

std::pair<std::shared_ptr<RecordSink>, std::unique_ptr<RecordChannel::Receiver>> RecordChannel::make() {
  auto state = std::make_shared<Receiver::State>();
  return {std::make_shared<ChannelSender>(state), std::make_unique<Receiver>(state)};
}

RecordChannel::Receiver::Receiver(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
RecordChannel::Receiver::~Receiver() {
  // Marks the end as gone and frees unread records in one locked step; later sends see the flag
  // and add nothing.
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}
std::optional<Record> RecordChannel::Receiver::receive() {
  std::unique_lock lock(state_->mutex);
  // Waking needs a record or a vanished sender, and the queue is looked at first: records sent
  // before the sender went are still handed out, and the empty result comes after the last of
  // them.
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  if (state_->queue.empty()) return std::nullopt;
  Record r = std::move(state_->queue.front());
  state_->queue.pop_front();
  return r;
}
std::optional<Record> RecordChannel::Receiver::try_receive() {
  std::lock_guard lock(state_->mutex);
  // An empty result here does not tell whether the sender is still there; receive() does.
  if (state_->queue.empty()) return std::nullopt;
  Record r = std::move(state_->queue.front());
  state_->queue.pop_front();
  return r;
}

// ---------------------------------------------------------------------------
// Writing.

// The record file, kept open. A line cut short (a full disk) is ended before
// the next one, so one failed write costs only its own line; lines reach the
// disk at most a second after they are written, never more than once a second.
struct Recorder::Disk {
  static constexpr std::chrono::seconds SYNC_EVERY{1};

  std::mutex mutex;
  std::condition_variable wake;
  file_io::File file;
  bool cut = false;  // the file may end inside a line
  // Lines have been written since the latest flush began.
  bool dirty = false;
  bool stopping = false;
  std::chrono::steady_clock::time_point last_sync{};
  std::thread flusher;

  // The order matters: the thread is told to stop and joined before the file and mutex go, since
  // destroying a joinable std::thread ends the program. The flush comes last because the loop may
  // stop with lines still waiting.
  ~Disk() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (flusher.joinable()) flusher.join();
    if (file.is_open() && dirty) (void)file.flush_data();
  }

  bool append(const std::filesystem::path& path, std::string_view line) {
    std::lock_guard lock(mutex);
    // Opened on the first record, and tried again on the next one if that fails.
    if (!file.is_open()) {
      std::error_code missing;
      // Asked before opening, because opening may create the file and the answer would then be
      // lost.
      const bool existed = std::filesystem::exists(path, missing);
      auto opened = file_io::open(path, file_io::OpenMode::read_append, 0600);
      if (!opened) return false;
      file = std::move(*opened);
      // A new record's name in its folder survives a power cut as its lines do.
      if (!existed) file_io::flush_folder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
      // A file left by an earlier run may end inside a line; the next record would otherwise be
      // glued to it and both would be lost.
      cut = !ends_with_line_feed();
    }
    if (cut) {
      // If even the line feed does not fit, the record is given up and cut stays set, so the next
      // append tries again.
      if (!write_all("\n")) return false;
      cut = false;
    }
    const bool whole = write_all(line);
    cut = !whole;
    // Set even after a partial write, since some bytes may have reached the file.
    dirty = true;
    // Started with the first line written. If that fails, flusher stays unjoinable and the next
    // append tries once more.
    if (!flusher.joinable()) {
      try {
        flusher = std::thread([this] { flush_loop(); });
      } catch (...) {
        // no thread: the lines still reach the disk at close
      }
    }
    wake.notify_all();
    return whole;
  }

 private:
  bool ends_with_line_feed() const {
    const auto last = file.last_byte();
    // An empty file counts as properly ended. A failed read counts as cut, which at worst adds a
    // blank line.
    return last && (!*last || **last == '\n');
  }

  // Under the lock. False when the disk took less than the whole text.
  bool write_all(std::string_view text) { return !file.write_all(text); }

  void flush_loop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      wake.wait(lock, [&] { return stopping || dirty; });
      if (stopping) break;
      // Holds back until a second after the previous flush ended, so lines arriving meanwhile
      // share one flush; only stopping breaks the wait early, and the destructor then does the
      // flushing.
      if (wake.wait_until(lock, last_sync + SYNC_EVERY, [&] { return stopping; })) break;
      // Cleared before the lock is released: a line appended during the flush sets it again and
      // gets a flush of its own. Clearing it afterwards would lose that line's turn.
      dirty = false;
      // Flushing can be slow, and append needs this mutex, so writers are not made to wait for the
      // disk.
      lock.unlock();
      (void)file.flush_data();  // the file stays open until this thread has ended
      lock.lock();
      last_sync = std::chrono::steady_clock::now();
    }
  }
};

// Tests the member file_, not the parameter, which has been moved from by then; this relies on
// file_ being declared before disk_.
Recorder::Recorder(std::optional<std::filesystem::path> file)
    : file_(std::move(file)), disk_(file_ ? std::make_unique<Disk>() : nullptr) {}
// Defaulted here and not in the header, because the unique_ptr needs the complete Disk to destroy
// it.
Recorder::~Recorder() = default;

void record_set_mirror(Recorder& recorder, std::shared_ptr<RecordSink> sink) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // old sink's destructor runs with the mutex free.
  std::shared_ptr<RecordSink> old;
  std::lock_guard lock(recorder.mirror_mutex_);
  if (recorder.mirror_broken_.load()) return;  // the new sender is dropped
  old = std::exchange(recorder.mirror_, std::move(sink));
}

// The mirror and the file are independent: trouble with one does not keep the record from the
// other.
void record_write(Recorder& recorder, const Record& record) {
  {
    // Held during send, so the mirror gets one record at a time. A sink must therefore not write
    // to the same recorder from inside send, which would lock this mutex twice.
    std::lock_guard lock(recorder.mirror_mutex_);
    if (!recorder.mirror_broken_.load() && recorder.mirror_) {
      try {
        // A false result is logged but leaves the sink attached, so the next record is offered to
        // it as well.
        if (!recorder.mirror_->send(record)) {
          logging::debug(LOG_TARGET, "the record mirror has gone away", {{"channel", "session"}});
        }
      } catch (...) {
        recorder.mirror_broken_.store(true);
      }
    }
  }
  if (!recorder.file_) return;

  std::string line;
  try {
    line = record::encode_record(record);
  } catch (...) {
    return;  // out of memory: the record is dropped silently
  }
  // The exchange runs only after a failed append and gives the old value, so the first failure
  // warns and later ones stay quiet.
  if (!recorder.disk_->append(*recorder.file_, line) && !recorder.write_failed_.exchange(true)) {
    logging::warn(LOG_TARGET, "could not write the session record \u2014 this flight will not be reviewable",
                  {{"channel", "session"}, {"path", common::text::path_text(*recorder.file_)}});
  }
}

namespace record {

bool write_session_end(Recorder& recorder, std::uint64_t turns, bool voice_ready) {
  static std::atomic<bool> attempted{false};
  // voice_ready is tested first, so a call made too early does not use up the chance. The flag is
  // static and thus shared by every recorder in the process.
  if (!voice_ready || attempted.exchange(true)) return false;
  // The record holds 32 bits: 4294967296 turns are written as 4294967295 instead of wrapping to 0.
  const std::uint32_t capped = turns > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(turns);
  write_record(recorder, SessionEnd{now_ms(), capped});
  return true;
}

void append_encoded(std::string& out, const Record& r) {
  json::Writer w;
  w.begin_object();
  // "v" and "kind" come before the fields because decode_record can then read the line in a single
  // pass.
  w.key("v");
  w.u64(1);
  w.key("kind");
  w.string(kind_name(r));
  std::visit(
      [&](const auto& rec) {
        for (const auto& f : table_of<std::remove_cvref_t<decltype(rec)>>().fields) {
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(rec)>, Instructor>) {
            if (f.key == "heard" && rec.heard.empty()) continue;
          }
          w.key(f.key);
          f.write(w, rec);
        }
      },
      r);
  w.end_object();
  out += w.text();
  out.push_back('\n');
}

std::string encode_record(const Record& r) {
  std::string out;
  append_encoded(out, r);
  return out;
}

json::Result<Record> decode_record(std::string_view line) {
  // Comes before any reading, so deep nesting is turned away before the reader meets it.
  if (too_deep(line)) return json::fail("recursion limit exceeded");
  // The kind may stand anywhere. Until it is met, other keys are skipped; if
  // one of them could be a field, the line is read a second time by the
  // kind's table, which skips "kind" and "v" like any key it does not know.
  json::Reader r(line);
  if (r.peek() != '{') return std::unexpected(r.invalid_type_here("enum Record"));
  if (auto s = r.begin_object(); !s) return std::unexpected(s.error());
  std::string key;
  std::optional<std::size_t> kind;
  bool fields_before_kind = false;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (key != "kind") {
      // "v" is in no table, so skipping it loses nothing and does not force a second reading.
      if (key != "v") fields_before_kind = true;
      if (auto s = r.skip(); !s) return std::unexpected(s.error());
      continue;
    }
    // Reached when the first kind did not end the loop, that is when fields stood before it;
    // otherwise read_rest catches the duplicate.
    if (kind) return std::unexpected(r.error_at(json::duplicate_field("kind"), r.offset()));
    auto name = r.string();
    if (!name) return std::unexpected(name.error());
    std::size_t i = 0;
    while (i < std::size(KIND_NAMES) && KIND_NAMES[i] != *name) ++i;
    if (i == std::size(KIND_NAMES)) {
      return std::unexpected(
          r.error_at(json::unknown_variant(*name, KIND_NAMES, std::size(KIND_NAMES)), r.offset()));
    }
    // {"v":1,"kind":"silence","at_ms":5,"reason":"x"} is finished here in one pass. With "at_ms"
    // ahead of "kind" its value has already been skipped, so the loop runs on and the line is read
    // again below.
    if (!fields_before_kind) return decode_kind(i, line, &r);
    kind = i;
  }
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  if (!kind) return json::fail(json::missing_field("kind"));
  return decode_kind(*kind, line, nullptr);
}

std::vector<Record> records_from_text(std::string_view text) {
  std::vector<Record> out;
  // One record per line at most: no growth and no moving of records.
  std::size_t lines = 1;
  // Starts from 1 for a last line without a line feed; a text that ends in one reserves a place
  // too many, which does no harm.
  for (char c : text) lines += c == '\n' ? 1U : 0U;
  out.reserve(lines);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = end == std::string_view::npos ? text.substr(pos) : text.substr(pos, end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Accepts files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that fails to decode, a blank one included, is passed over and the rest are still
    // read.
    if (auto rec = decode_record(line)) out.push_back(std::move(*rec));
  }
  return out;
}

// read_records is defined beside the borrowing reader it decodes through.

std::string taxi_route_of(std::string_view said) {
  // Matched case-insensitively on the original text ("VÍA" too) and taken
  // from it as written: offsets never cross from a folded copy ("İ" folds
  // to more bytes than it has).
  FoldedMatch keyword = find_folded(said, " via ");
  // The accented form is tried only when the plain one is nowhere in the text. The literal is
  // split because the hex escape would otherwise take the following "a" as another digit.
  if (keyword.at == std::string_view::npos) keyword = find_folded(said, " v\xC3\xAD" "a ");
  if (keyword.at == std::string_view::npos) return {};
  // Uses the length matched in the original text, which can differ from the pattern's. "Taxi to
  // runway 13 via A B; hold short" gives "A B".
  std::string_view rest = said.substr(keyword.at + keyword.length);
  rest = rest.substr(0, rest.find_first_of(";,."));
  const auto first = rest.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = rest.find_last_not_of(" \t\r\n");
  return std::string(rest.substr(first, last - first + 1));
}

std::string latest_taxi_route(const std::vector<Record>& records) {
  // Goes from the newest record back. A taxi clearance that names no route does not end the
  // search, so an older route still stands.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const std::string* said = nullptr;
    if (const auto* t = std::get_if<Turn>(&*it); t && t->template_id == "taxi-clearance") said = &t->said;
    if (const auto* u = std::get_if<Unprompted>(&*it); u && u->template_id == "taxi-clearance") said = &u->said;
    if (!said) continue;
    if (std::string route = taxi_route_of(*said); !route.empty()) return route;
  }
  return {};
}

}  // namespace record
}  // namespace avrel::session
