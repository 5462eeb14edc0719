#pragma once
// Test support: the EFB client against the one EFB stand-in this test program
// starts, with a scratch folder for its cache per test and the stand-in's
// request log read back as JSON.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "avrel/efb/client.hpp"
#include "efb_standin_process.hpp"

namespace avrel::test {

// Started at first use and shared by every fixture of the program: one
// Python process for the whole run, reset before each test.
inline EfbStandIn& efb_standin() {
  static EfbStandIn s;
  return s;
}

class EfbStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    efb_standin().reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("efbclient-" + std::to_string(::getpid()) + "-" +
                                                     info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto built = efb::client::build_http_client(efb::client::SecretString("efb-test-key"), efb_standin().base(),
                                                dir_ / "efb-cache");
    ASSERT_TRUE(built) << efb::describe_error(built.error());
    client_ = *built;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A second client with the test key at another base address.
  std::shared_ptr<efb::client::EfbClient> build(const std::string& base) {
    auto built = efb::client::build_http_client(efb::client::SecretString("efb-test-key"), base, dir_ / "efb-cache");
    if (!built) throw std::runtime_error(efb::describe_error(built.error()));
    return *built;
  }
  nlohmann::json requests() { return nlohmann::json::parse(efb_standin().requests()); }
  const efb::client::EfbClient& c() const { return *client_; }

  std::filesystem::path dir_;
  std::shared_ptr<efb::client::EfbClient> client_;
};

}  // namespace avrel::test
