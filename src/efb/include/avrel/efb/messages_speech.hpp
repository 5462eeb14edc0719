#pragma once
// The pilot's EFB messages as the instructor speaks them: the answer read
// into an `EfbError`-valued result, a text made speakable (links replaced by
// a word, the length capped) and the path that marks one message read.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/records_messages.hpp"

namespace avrel::efb::messages {

// parse_messages_answer with its failure as UnreadableAnswer.
std::expected<MessagesAnswer, EfbError> read_messages_answer(std::string_view body);

// Words split at Unicode white space and control characters; every word that
// is a link (after leading quotes, "(" or "<": http://, https:// or www., in
// any ASCII case) becomes the link word followed by its trailing punctuation,
// a run of links collapsing into one link word; then the text is capped at
// `max_chars` code points, cut at a word and ended with "…".
std::string speakable_text(std::string_view text, std::string_view link_word, std::size_t max_chars);

// "/v1/plugin/messages/<id percent-encoded>/read", or RequestRefused
// "not a message id" for an id that breaks the message id rule.
std::expected<std::string, EfbError> mark_read_path(std::string_view id);

}  // namespace avrel::efb::messages
