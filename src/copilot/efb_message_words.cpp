// The EFB message commands, matched as whole-word runs of the normalised
// transcript (folded, punctuation blanked, single spaces).

#include <avrel/copilot/efb_message_words.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <avrel/copilot/word_forms.hpp>

namespace avrel::copilot::instructor {
namespace {

using EfbPhrases = std::span<const std::string_view>;

// Sorts a transcript into stop, next or read commands for messages, or into none. Full phrases are
// looked up first and count at any time; short replies such as a lone "next" count only while
// messages are being read out. Both the phrase search and the word split rely on normalised text
// with single spaces, so the entries in these tables must be written in that same form, without
// accents or punctuation.
constexpr std::string_view STOP_PHRASES[] = {
    "basta de mensajes", "deja los mensajes",  "para de leer",    "pare de leer",      "no leas mas",
    "no los leas",       "despues los leo",    "despues los mensajes", "mas tarde los mensajes", "stop reading",
    "stop the messages", "stop the message",   "no more messages", "enough messages",  "read them later"};
constexpr std::string_view NEXT_PHRASES[] = {"siguiente mensaje",  "proximo mensaje",         "saltea este mensaje",
                                             "saltea el mensaje",  "saltear el mensaje",      "pasa al siguiente mensaje",
                                             "next message",       "skip this message",       "skip the message",
                                             "skip message"};
constexpr std::string_view READ_PHRASES[] = {
    "leeme los mensajes", "leeme mis mensajes", "leeme el mensaje",    "lee los mensajes",   "lee mis mensajes",
    "leer los mensajes",  "leer mis mensajes",  "leas los mensajes",   "leas mis mensajes",  "lees los mensajes",
    "lees mis mensajes",  "tengo mensajes",     "tengo algun mensaje", "tenemos mensajes",   "hay mensajes",
    "hay algun mensaje",  "algun mensaje nuevo", "mensajes nuevos",    "mensajes sin leer",  "mensajes del efb",
    "mensaje del efb",    "mensajes en el efb", "read my messages",    "read me my messages", "read the messages",
    "read me the messages", "read me the message", "read messages",    "any messages",       "any new messages",
    "do i have messages", "do i have any messages", "have i got any messages", "new messages", "unread messages",
    "check my messages",  "check the messages", "efb messages",        "messages on the efb"};
// Words that may surround a short reply without deciding it. With "pasa" and "al" here, "pasa al
// siguiente" is still understood as next.
constexpr std::string_view FILLER[] = {"ya",   "esta", "por",   "favor", "ahora",  "mas",  "dale", "ok",   "okay",
                                       "el",   "la",   "al",    "este",  "ese",    "mensaje", "pasa", "please", "that",
                                       "s",    "it",   "this",  "one",   "now",    "the",  "go",   "to",   "for"};
// Too ordinary to act on by themselves, which is why this list and the next are consulted only
// during reading.
constexpr std::string_view STOP_WORDS[] = {"para",    "pare",    "stop",     "alto",    "basta",
                                           "luego",   "later",   "enough",   "callate", "despues",
                                           "cortala", "silencio", "suficiente"};
constexpr std::string_view SKIP_WORDS[] = {"otro",    "skip",    "next",     "salta",    "saltea",
                                           "proximo", "saltalo", "saltealo", "siguiente"};

bool efb_listed(std::string_view word, EfbPhrases list) { return std::find(list.begin(), list.end(), word) != list.end(); }

bool efb_has_run(const std::string& padded, EfbPhrases phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) {
    // The spaces on both sides keep a match to whole words: "stop reading" is not found in
    // "nonstop reading". The text passed in must begin and end with a space too, or phrases at its
    // edges would be missed.
    std::string needle = " ";
    needle += p;
    needle += ' ';
    return padded.find(needle) != std::string::npos;
  });
}

std::vector<std::string_view> efb_words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    // After the last word find returns npos, which is cut to the text's length so that the loop
    // ends.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    // The pieces are views into the caller's text, which must outlive them. Empty pieces from
    // leading or doubled spaces are skipped.
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Some word of `kind`, and nothing but words of `kind` and fillers.
bool efb_only_short_reply(const std::vector<std::string_view>& words, EfbPhrases kind) {
  bool some = false;
  for (std::string_view w : words) {
    if (efb_listed(w, kind)) {
      some = true;
    } else if (!efb_listed(w, FILLER)) {
      // One foreign word rejects the whole reply, so "next runway" is not taken as a command.
      return false;
    }
  }
  // Fillers alone, or no words at all, give false: "please" decides nothing.
  return some;
}

}  // namespace

std::string_view efb_message_words_name(EfbMessageWords words) noexcept {
  switch (words) {
    case EfbMessageWords::ReadMessages: return "read-messages";
    case EfbMessageWords::NextMessage: return "next-message";
    case EfbMessageWords::StopReading: return "stop-reading";
  }
  // Reached for a value outside the named enumerators, which a cast can produce.
  return "read-messages";
}

std::optional<EfbMessageWords> classify_efb_message_words(std::string_view transcript, bool reading) {
  const std::string text = normalise_for_words(transcript);
  const std::string padded = " " + text + " ";
  // The order settles transcripts that hold several phrases: stop wins over next, and next over
  // read. "Stop the messages, any new messages" therefore stops.
  if (efb_has_run(padded, STOP_PHRASES)) return EfbMessageWords::StopReading;
  if (efb_has_run(padded, NEXT_PHRASES)) return EfbMessageWords::NextMessage;
  if (efb_has_run(padded, READ_PHRASES)) return EfbMessageWords::ReadMessages;
  // Without this return, everyday words such as "para" or "next" would act as commands when
  // nothing is being read.
  if (!reading) return std::nullopt;
  // The views point into text, which lives until the function returns.
  const auto words = efb_words_of(text);
  if (efb_only_short_reply(words, STOP_WORDS)) return EfbMessageWords::StopReading;
  // Needs its own test because both words are fillers, so the short-reply check above finds no
  // stop word in it.
  if (text == "ya esta") return EfbMessageWords::StopReading;
  // A reply mixing both kinds, such as "stop next", fails both checks, since neither list accepts
  // the other's words, and ends as no command.
  if (efb_only_short_reply(words, SKIP_WORDS)) return EfbMessageWords::NextMessage;
  return std::nullopt;
}

}  // namespace avrel::copilot::instructor
