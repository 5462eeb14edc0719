#pragma once
// The pilot's words about the messages the EFB service sent: read them, skip
// the one being read, stop reading. Short replies ("skip", "ok para") count
// only while a read-out is under way. Pure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace avrel::copilot::instructor {

enum class EfbMessageWords : std::uint8_t { ReadMessages, NextMessage, StopReading };

// "read-messages", "next-message", "stop-reading".
std::string_view efb_message_words_name(EfbMessageWords words) noexcept;

// reading: a read-out is under way with messages waiting.
std::optional<EfbMessageWords> classify_efb_message_words(std::string_view transcript, bool reading);

}  // namespace avrel::copilot::instructor
