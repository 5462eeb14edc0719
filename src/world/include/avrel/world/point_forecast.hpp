#pragma once
// The Windy point-forecast client: one POST per request for the winds and
// temperatures aloft at a point, answered as a `WindsAloft` record.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/records.hpp"

namespace avrel::world::windsaloft {

inline constexpr std::string_view DEFAULT_MODEL = "ecmwf";
inline constexpr std::string_view POINT_FORECAST_PATH = "/api/point-forecast/v2";

struct WindyOptions {
  std::string base;  // empty: the production address
  std::chrono::milliseconds timeout{10'000};
  bool allow_plain_http_to_loopback = false;  // the stand-in
};

class WindyClient {
 public:
  WindyClient(std::string model, std::shared_ptr<common::http::Client> http, common::secret::SecretString key,
              std::string base, std::chrono::milliseconds timeout);
  const std::string& model() const noexcept { return model_; }
  const std::string& base() const noexcept { return base_; }

  // The request body: six members in the order of their names.
  std::string request_body(double lat, double lon) const;
  // POSTs the request and reads the answer.
  asio::awaitable<std::expected<WindsAloft, WorldError>> fetch(double lat, double lon);

 private:
  std::string model_;
  std::shared_ptr<common::http::Client> http_;
  common::secret::SecretString key_;
  std::string base_;
  std::chrono::milliseconds timeout_;
};

// None when the key is absent or blank after trimming, or the HTTP client
// cannot be built; the key is wiped then. The model is trimmed; empty gives
// "ecmwf".
std::shared_ptr<WindyClient> new_windy_client(std::optional<common::secret::SecretString> key, std::string_view model,
                                              WindyOptions options = {});

// Reads an answer's levels; none counted is "windy returned no usable level".
std::expected<WindsAloft, WorldError> parse_windy_answer(std::string_view answer, std::string_view model);

}  // namespace avrel::world::windsaloft
