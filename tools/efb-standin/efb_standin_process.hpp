#pragma once
// Test support: tools/efb-standin/efb_standin.py on a free port of 127.0.0.1
// for the life of the object, with its listing and connection-count routes,
// and a runner for one coroutine.

#include <cstdio>
#include <string>

#include "../service-standin/run_coroutine.hpp"
#include "../service-standin/standin_base.hpp"

namespace avrel::test {

class EfbStandIn : public PythonStandIn {
 public:
  EfbStandIn() : PythonStandIn("tools/efb-standin/efb_standin.py", {}, "the EFB stand-in") {}

  // Sets the items of a listing route (a JSON object text without "route").
  void list(const std::string& path, const std::string& order_json) {
    exchange("POST", "/_standin/list", "{\"route\":\"" + path + "\"," + order_json.substr(1));
  }
  // Posts to the live mailbox (a JSON object text: "commands", "pollMs",
  // "serverOffsetMs", "cancel").
  void live(const std::string& order_json) { exchange("POST", "/_standin/live", order_json); }
  // {"pending": [...], "acks": [...]}.
  std::string live_mailbox() { return exchange("GET", "/_standin/live", ""); }
  // The pilot's unread messages (a JSON array text); `unread` below 0 counts
  // the listed ones. Marked read, a message leaves the list.
  void messages(const std::string& items_json, int unread = -1) {
    exchange("POST", "/_standin/messages",
             "{\"items\":" + items_json + (unread >= 0 ? ",\"unread\":" + std::to_string(unread) : std::string()) +
                 "}");
  }
  // Transit plans served by id (a JSON array text of plan objects).
  void plans(const std::string& plans_json) { exchange("POST", "/_standin/plans", "{\"plans\":" + plans_json + "}"); }
  // The runs stored by PUT so far, by id (a JSON object text).
  std::string stored_runs() { return exchange("GET", "/_standin/runs", ""); }
  // Connections that carried a service request since the last reset.
  int connections() {
    const std::string reply = exchange("GET", "/_standin/connections", "");
    int n = -1;
    std::sscanf(reply.c_str(), "{\"connections\": %d}", &n);
    return n;
  }
};

}  // namespace avrel::test
