#pragma once
// What the rotation and the special exchanges share besides the public
// parts: the slots built in place, and the words a cache keeps so that an
// exchange does not make them again (see TrafficWordCache).

#include <avrel/atc/simulated_traffic.hpp>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace avrel::atc::traffic::words {

using Slot = std::pair<std::string_view, std::string_view>;

// The slots of one transmission, each name and text copied once; a name
// given twice keeps its first text.
TextMap slots_of(std::initializer_list<Slot> first, std::initializer_list<Slot> more = {});

// In the plan's language, from the cache.
const std::string& runway(TrafficWordCache& cache, const ExchangePlan& p);    // the runway in use
const std::string& wind(TrafficWordCache& cache, const ExchangePlan& p);      // direction and speed, without gust
const std::string& downwind(TrafficWordCache& cache, const ExchangePlan& p);  // the downwind report of the region
const std::string& sequence(TrafficWordCache& cache, const ExchangePlan& p);  // number one in the sequence

// The spoken callsign of the plan's aircraft: a real one, an invented
// registration (kept in the cache) or the fallback registration.
std::string callsign(TrafficWordCache& cache, const ExchangePlan& p);

}  // namespace avrel::atc::traffic::words

namespace avrel::atc::traffic {

// What every plan copies of the state, in the exchange's language (the
// state's `phrase_language`, set by the callsign's choice).
// The names are the state's kept ones while they still match.
void copy_picture(ExchangePlan& p, SimulatedTraffic& s);

// plan_special_exchange into a plan its caller made, as it is when made.
void plan_special_exchange_into(SimulatedTraffic& s, SpecialKind kind, ExchangePlan& p);

// The transmissions of a special exchange's plan.
std::vector<TrafficTransmission> special_exchange_words(const ExchangePlan& p, TrafficWordCache& cache);

}  // namespace avrel::atc::traffic
