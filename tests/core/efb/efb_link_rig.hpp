#pragma once
// The fixture under the EFB link's suites: a data folder of its own for each
// test with a settings file in it, the shared EFB stand-in reset before the
// test, a virtual clock, and the link's services pointed at that folder, that
// clock and a client built with the test key.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"
#include "avrel/common/clock.hpp"
#include "avrel/core/link/config.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/efb/client.hpp"
#include "efb_link_standin.hpp"

namespace avrel::test {

class EfbLinkRig : public ::testing::Test {
 protected:
  // The data folder's name starts with `folder_prefix`.
  explicit EfbLinkRig(std::string_view folder_prefix) : folder_(folder_prefix) {}

  void SetUp() override {
    shared_efb_standin().reset();
    root = folder_.path();
    ASSERT_FALSE(root.empty());
    settings = std::make_shared<core::settings::SettingsStore>(root / "settings.conf",
                                                               std::map<core::settings::SettingKey, std::string>{});
  }

  // The key comes from AVREL_EFB_API_KEY alone; the client talks to `base`
  // and caches in the data folder.
  core::efb::LinkServices link_services(std::string base) {
    core::efb::LinkServices s;
    s.clock = &clock;
    s.queue_dir = root / "efb-queue";
    s.transit_dir = root / "efb-transit";
    s.environment = [](std::string_view name) -> std::optional<std::string> {
      if (name == "AVREL_EFB_API_KEY") return std::string("efb-test-key");
      return std::nullopt;
    };
    s.build_client = [this, base = std::move(base)](common::secret::SecretString key) {
      return avrel::efb::client::build_http_client(std::move(key), base, root / "efb-cache");
    };
    return s;
  }

 private:
  TempDir folder_;  // removed after every member below has gone

 protected:
  std::filesystem::path root;
  std::shared_ptr<core::settings::SettingsStore> settings;
  // The clock's pending waits hold timers of `io`: it goes first, `io` after it.
  asio::io_context io;
  common::ManualClock clock;
};

}  // namespace avrel::test
