#pragma once
// The linked account as the service describes it. The key itself never
// appears here: ApiKeyInfo only names its prefix and its times.

#include <optional>
#include <string>

#include "avrel/common/json/record.hpp"

namespace avrel::efb {

namespace json = avrel::common::json;

struct ApiKeyInfo {
  std::string prefix;
  std::optional<std::string> created_at;
  std::optional<std::string> rotated_at;
  bool operator==(const ApiKeyInfo&) const = default;
};
inline constexpr auto api_key_info_table = json::record<ApiKeyInfo>(
    "struct ApiKeyInfo", json::field<&ApiKeyInfo::prefix, json::TextOrEmpty>("prefix"),
    json::field<&ApiKeyInfo::created_at, json::OptText>("createdAt"),
    json::field<&ApiKeyInfo::rotated_at, json::OptText>("rotatedAt"));

struct Account {
  std::string user_id;
  std::string email;
  std::string display_name;
  std::optional<std::string> account_created_at;
  std::optional<ApiKeyInfo> api_key;
  bool operator==(const Account&) const = default;
};
inline constexpr auto account_table = json::record<Account>(
    "struct Account", json::field<&Account::user_id, json::PlainText>("userId"),
    json::field<&Account::email, json::TextOrEmpty>("email"),
    json::field<&Account::display_name, json::TextOrEmpty>("displayName"),
    json::field<&Account::account_created_at, json::OptText>("accountCreatedAt"),
    json::field<&Account::api_key, json::OptRecord<api_key_info_table>>("apiKey"));

// Readers stand before a value and, on success, just past it.
json::Result<Account> read_account(json::Reader& r);
json::Result<ApiKeyInfo> read_api_key_info(json::Reader& r);
json::Result<Account> account_from_value(const json::Value& v);
void write_account(json::Writer& w, const Account& a);
void write_api_key_info(json::Writer& w, const ApiKeyInfo& k);

}  // namespace avrel::efb
