/*
 * Reads and writes the account and API key records through one field table per type, so both
 * directions follow the same table and a field is changed there, not in these functions.
 */
#include "avrel/efb/records_account.hpp"

#include "records_support.hpp"

namespace avrel::efb {

json::Result<Account> read_account(json::Reader& r) { return detail::read_one(r, account_table); }
json::Result<ApiKeyInfo> read_api_key_info(json::Reader& r) { return detail::read_one(r, api_key_info_table); }
json::Result<Account> account_from_value(const json::Value& v) { return json::record_from_value(v, account_table); }
void write_account(json::Writer& w, const Account& a) { json::write_record(w, account_table, a); }
void write_api_key_info(json::Writer& w, const ApiKeyInfo& k) { json::write_record(w, api_key_info_table, k); }

}  // namespace avrel::efb
