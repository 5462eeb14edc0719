#pragma once
// Log texts of the intent record: how an Intent, a Slot or a ReadbackElement
// appears as a log field, on one line, such as
//   RequestTaxi { callsign: None, runway: Some(Slot { value: "27", confidence: 0.9 }) }

#include <string>
#include <string_view>

#include "avrel/common/json/writer.hpp"
#include "avrel/llm/intent.hpp"

namespace avrel::llm {

std::string log_text(const Intent& intent);
std::string log_text(const ReadbackElement& element);
template <class T>
std::string log_text(const Slot<T>& slot);

// Text between double quotes, and one character between single quotes, with
// the log escapes (\" \\ \t \r \n \0, \u{..} for other control characters).
std::string quoted_log_text(std::string_view text);
std::string quoted_log_char(char32_t c);

// Enumerations written as JSON strings into records that leave the core.
enum class AckOutcome : std::uint8_t { spoken, refused, held, cancelled };
enum class LineSpeaker : std::uint8_t { pilot, atc, instructor, efb };
enum class FindingRank : std::uint8_t { safety, caution, technique, good };

std::string_view record_text(AckOutcome v) noexcept;
std::string_view record_text(LineSpeaker v) noexcept;
std::string_view record_text(FindingRank v) noexcept;

// One member of the object being written: the key given and the text.
void write_ack_status(common::json::Writer& w, std::string_view key, AckOutcome v);
void write_transcript_speaker(common::json::Writer& w, std::string_view key, LineSpeaker v);
void write_finding_kind(common::json::Writer& w, std::string_view key, FindingRank v);

}  // namespace avrel::llm
