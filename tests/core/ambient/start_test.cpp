// The traffic clients as the start builds them: what each logs, and where
// the base address points them.

#include <avrel/core/ambient/start.hpp>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/common/log.hpp>

namespace avrel::core::ambient {
namespace {

namespace logging = common::logging;
using common::secret::SecretString;

TEST(AmbientStart, RealTrafficIsAnnouncedWithItsAttribution) {
  // The capture has to exist before the client is opened, since the announcement is logged during
  // that call.
  logging::Capture capture;
  const auto client = open_real_traffic({"http://127.0.0.1:9/", true});
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->base, "http://127.0.0.1:9");
  const auto events = capture.events();
  // Exactly one event is required, and the assertion stops the test before events[0] is read from
  // an empty list.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].level, logging::Level::info);
  EXPECT_EQ(events[0].target, "AvrelCore::weather");
  EXPECT_EQ(events[0].message,
            "real traffic available — heard on frequency and listed to the instructor, never reported as traffic the "
            "simulator does not show");
  EXPECT_EQ(events[0].fields, "source=\"adsb.lol (ODbL)\"");
  EXPECT_EQ(events[0].category, logging::LogCategory::net);
}

TEST(AmbientStart, LiveTrafficOnlyWithAUsableKey) {
  struct Case {
    std::optional<SecretString> key;
    bool built;
  };
  std::vector<Case> cases;
  // No key, a key of blanks and a key with a line break inside each give a null client; only the
  // last case builds one.
  cases.push_back({std::nullopt, false});
  cases.push_back({SecretString("  "), false});
  cases.push_back({SecretString("fr24\nkey"), false});
  cases.push_back({SecretString("fr24-key"), true});
  // Taken by non-const reference because each key is moved out of its case into the call.
  for (auto& c : cases) {
    // A fresh capture for each case keeps the count below at 0 or 1 instead of adding up across
    // cases.
    logging::Capture capture;
    const bool want = c.built;
    const auto client = open_live_traffic(std::move(c.key), {"http://127.0.0.1:9", true});
    EXPECT_EQ(client != nullptr, want);
    EXPECT_EQ(capture.count(logging::Level::info,
                            "live traffic density available (Flightradar24) — a count only, never an aircraft"),
              want ? 1U : 0U);
    if (client) {
      EXPECT_EQ(client->key.view(), "fr24-key");
    }
  }
}

}  // namespace
}  // namespace avrel::core::ambient
