#pragma once
// Whether a pilot's transmission is the call an armed transit run waits for,
// in English or Spanish: word-level matching of fixed phrase tables on the
// transcript (lower case, Spanish accents folded, punctuation as spaces).

#include <string>
#include <string_view>
#include <vector>

namespace avrel::scenarios::reports {

// The transmission's words in spoken order, normalised.
std::vector<std::string> words(std::string_view text);

// A request phrase occurs and no traffic-information phrase does.
bool asks_for_transit(std::string_view text);

// Looser: a request, or (without traffic information) a single keyword.
bool mentions_transit(std::string_view text);

}  // namespace avrel::scenarios::reports
