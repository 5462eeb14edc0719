#pragma once
// A session record file read back whole: the records' texts are views
// of the file's own bytes (or, for the few texts that need unescaping, of a
// copy the log keeps), so reading a long flight allocates a handful of blocks
// instead of a string per field. The records are the ones read_records gives,
// in the same order with the same values.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/session/record.hpp"

namespace avrel::session {

struct SessionStartView {
  std::string_view session;
  std::uint64_t at_ms = 0;
  std::string_view core_version;
  std::string_view language;
  std::uint64_t seed = 0;
};
struct TurnView {
  std::uint64_t at_ms = 0;
  std::string_view station;
  std::string_view heard_raw;
  std::string_view heard;
  std::string_view intent;
  std::string_view template_id;
  std::string_view said;
  bool fast_path = false;
  std::uint32_t perceived_ms = 0;
};
struct SilenceView {
  std::uint64_t at_ms = 0;
  std::string_view reason;
};
struct ErrorView {
  std::uint64_t at_ms = 0;
  std::string_view stage;
  std::string_view message;
};
struct UnpromptedView {
  std::uint64_t at_ms = 0;
  std::string_view speaker;
  std::string_view template_id;
  std::string_view said;
};
struct InstructorView {
  std::uint64_t at_ms = 0;
  std::string_view what;
  std::string_view heard;
  std::string_view said;
};
struct SessionEndView {
  std::uint64_t at_ms = 0;
  std::uint32_t turns = 0;
};

// The alternatives stand in the order of Record's.
using RecordView = std::variant<SessionStartView, TurnView, SilenceView, ErrorView, UnpromptedView, InstructorView,
                                SessionEndView>;

class RecordLog {
 public:
  RecordLog();
  ~RecordLog();
  RecordLog(RecordLog&&) noexcept;
  RecordLog& operator=(RecordLog&&) noexcept;
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  // Valid while this log lives (moving the log keeps them valid).
  const std::vector<RecordView>& records() const noexcept { return records_; }

  struct Storage;

 private:
  friend RecordLog read_record_log(const std::filesystem::path& file);
  friend RecordLog record_log_from_text(std::string_view text);

  std::unique_ptr<Storage> storage_;
  std::vector<RecordView> records_;
};

// Every record of a file that decodes, in file order, by the rules of
// record::read_records (an unreadable file gives an empty log).
RecordLog read_record_log(const std::filesystem::path& file);
// The same from text already in memory (the log keeps its own copy).
RecordLog record_log_from_text(std::string_view text);

// An owning record with the same values, and a view of one (borrowing from it).
Record to_record(const RecordView& view);
RecordView view_of(const Record& record);

// record::latest_taxi_route over a log.
std::string latest_taxi_route(const RecordLog& log);

}  // namespace avrel::session
