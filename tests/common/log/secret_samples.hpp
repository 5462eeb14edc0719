#pragma once
// Events carrying every kind of credential the redaction knows, shared by the
// probe that logs them and the test that searches the log file for them. Each
// secret is a distinct marker so that any surviving fragment is found.

#include <avrel/common/log.hpp>

#include <array>
#include <string_view>

namespace secret_samples {

// Fragments of secrets that must never reach a log file.
inline constexpr std::array<std::string_view, 26> MARKERS{
    "S3CRETa01", "S3CRETa02", "S3CRETa03", "S3CRETa04", "S3CRETa05", "S3CRETa06", "S3CRETa07",
    "S3CRETa08", "S3CRETa09", "S3CRETa10", "S3CRETa11", "S3CRETa12", "S3CRETa13", "S3CRETa14",
    "S3CRETa15", "S3CRETa16", "S3CRETa17", "S3CRETa18", "S3CRETa19", "S3CRETa20", "S3CRETa21",
    "S3CRETa22", "S3CRETa23", "S3CRETa24", "S3CRETa25", "S3CRETa26"};

inline void log_all() {
  namespace logging = avrel::common::logging;
  constexpr std::string_view t = "AvrelCore::probe";
  logging::info(t, "request headers", {{"authorization", "Bearer S3CRETa01"},
                                       {"x-api-key", "S3CRETa02"},
                                       {"proxy-authorization", "Basic S3CRETa03"},
                                       {"X-Auth-Token", "S3CRETa04"}});
  logging::info(t, "settings values", {{"api_key", "S3CRETa05"},
                                       {"token", "S3CRETa06"},
                                       {"client_secret", "S3CRETa07"},
                                       {"password", "two S3CRETa08"},
                                       {"passwd", "S3CRETa09"},
                                       {"credential", "S3CRETa10"},
                                       {"aws_access_key", "S3CRETa11"},
                                       {"private_key", "S3CRETa12"},
                                       {"auth", "S3CRETa13"},
                                       {"key", "S3CRETa14"}});
  logging::warn(t, "service answered: Authorization: Bearer S3CRETa15 — check the key");
  logging::warn(t, R"(error body {"password": "S3CRETa16", "x-goog-api-key": "S3CRETa17"})");
  logging::error(t, "pasted keys sk-S3CRETa18 sk-ant-S3CRETa19 sk-or-v1-S3CRETa20 xai-S3CRETa21");
  logging::error(t, "more keys tvly-S3CRETa22 (orv_live_S3CRETa23) orv_test_S3CRETa24");
  logging::info(t, "curl -H Bearer S3CRETa25 and url=https://h/?access_token=S3CRETa26&x=1");
}

}  // namespace secret_samples
