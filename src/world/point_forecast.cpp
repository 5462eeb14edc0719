/*
 * Fetches a point forecast for one coordinate and turns it into a list of wind levels. fetch posts
 * the JSON from request_body and hands the answer text to parse_windy_answer, which can also be
 * called alone on a stored text. Both sides walk the same LEVELS table, so the levels asked for
 * are the levels looked up. new_windy_client gives null when there is no usable key or no HTTP
 * client, so callers must test the pointer.
 */
#include "avrel/world/point_forecast.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/windsaloft.hpp"
#include "world_text.hpp"
#include "world_request.hpp"

namespace avrel::world::windsaloft {
namespace {

namespace http = common::http;
namespace json = common::json;

struct NominalLevel {
  std::string_view name;
  std::uint32_t altitude_ft;
};
// The name goes into the request and into the answer's keys; the altitude is a fixed nominal value
// stored in the result, not one read from the answer.
constexpr NominalLevel LEVELS[] = {{"surface", 0},  {"950h", 1800},  {"900h", 3200},  {"850h", 5000},
                                   {"800h", 6400},  {"700h", 10000}, {"600h", 14000}, {"500h", 18000},
                                   {"400h", 24000}, {"300h", 30000}};

// The first element of an array member when it is a JSON number.
std::optional<double> first_number(const json::Value& answer, const std::string& key) {
  // A missing key, a non-array, an empty array and a null first element all end as nullopt, so the
  // caller has one test for "no value".
  const json::Value* v = answer.find(key);
  if (v == nullptr || !v->is_array() || v->as_array().empty()) return std::nullopt;
  const json::Value& first = v->as_array().front();
  if (!first.is_number()) return std::nullopt;
  const json::Number& n = first.as_number();
  switch (n.form) {
    case json::Number::Form::u64: return static_cast<double>(n.u);
    case json::Number::Form::i64: return static_cast<double>(n.i);
    case json::Number::Form::f64: return n.f;
  }
  return std::nullopt;
}

// Keeps two decimals, so 47.4567 is sent as 47.46. JSON has no NaN or infinity, hence the null.
void rounded_coordinate(json::Writer& w, double v) {
  if (!std::isfinite(v)) {
    w.null();
    return;
  }
  w.f64(std::round(v * 100.0) / 100.0);
}

}  // namespace

WindyClient::WindyClient(std::string model, std::shared_ptr<http::Client> http, common::secret::SecretString key,
                         std::string base, std::chrono::milliseconds timeout)
    : model_(std::move(model)), http_(std::move(http)), key_(std::move(key)), base_(trim_base(base)), timeout_(timeout) {}

// The key travels inside the body, not in a header, so the returned text is itself a secret and
// must not be logged.
std::string WindyClient::request_body(double lat, double lon) const {
  json::Writer w;
  w.begin_object();
  w.key("key");
  w.string(key_.view());
  w.key("lat");
  rounded_coordinate(w, lat);
  w.key("levels");
  w.begin_array();
  for (const auto& l : LEVELS) w.string(l.name);
  w.end_array();
  w.key("lon");
  rounded_coordinate(w, lon);
  w.key("model");
  w.string(model_);
  w.key("parameters");
  w.begin_array();
  w.string("wind");
  w.string("temp");
  w.end_array();
  w.end_object();
  return w.take();
}

// Uses the client's members after the suspension, so the client must stay alive until the
// awaitable has finished.
asio::awaitable<std::expected<WindsAloft, WorldError>> WindyClient::fetch(double lat, double lon) {
  http::Request req;
  req.method = http::Method::Post;
  req.url = base_ + std::string(POINT_FORECAST_PATH);
  req.content_type = "application/json";
  req.body = request_body(lat, lon);
  req.timeout = timeout_;
  auto body = co_await exchange_body(*http_, std::move(req), base_);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_windy_answer(*body, model_);
}

std::shared_ptr<WindyClient> new_windy_client(std::optional<common::secret::SecretString> key, std::string_view model,
                                              WindyOptions options) {
  if (!key) return nullptr;
  if (text::trim(key->view()).empty()) {
    key->clear();
    return nullptr;
  }
  auto http = http::Client::create(world_http_settings(options.allow_plain_http_to_loopback));
  if (!http) {
    key->clear();
    return nullptr;
  }
  std::string trimmed(text::trim(model));
  // A blank model name counts as none and selects the default.
  if (trimmed.empty()) trimmed = std::string(DEFAULT_MODEL);
  std::string base = options.base.empty() ? ServiceAddresses::production().windy : options.base;
  return std::make_shared<WindyClient>(std::move(trimmed), std::move(*http), std::move(*key), std::move(base),
                                       options.timeout);
}

// Looks up keys such as "wind_u-850h", "wind_v-850h" and "temp-850h". A level needs both wind
// parts or it is left out; a missing temperature is stored as 15 and does not drop the level. An
// answer that yields no level is an error, so a success holds at least one.
std::expected<WindsAloft, WorldError> parse_windy_answer(std::string_view answer, std::string_view model) {
  const WorldError unusable = WorldError::read_failed("windy returned no usable level");
  auto parsed = json::parse(answer);
  if (!parsed || !parsed->is_object()) return std::unexpected(unusable);
  WindsAloft out;
  out.model = std::string(model);
  for (const auto& level : LEVELS) {
    const auto u = first_number(*parsed, fmt::format("wind_u-{}", level.name));
    const auto v = first_number(*parsed, fmt::format("wind_v-{}", level.name));
    if (!u || !v) continue;
    const auto t = first_number(*parsed, fmt::format("temp-{}", level.name));
    const WindFrom wind = wind_from(*u, *v);
    out.levels.push_back(Level{level.altitude_ft, wind.direction_true_deg, wind.speed_kt,
                               t ? celsius_of(*t) : std::int16_t{15}});
  }
  if (out.levels.empty()) return std::unexpected(unusable);
  return out;
}

}  // namespace avrel::world::windsaloft
