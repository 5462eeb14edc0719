#pragma once
// The EFB link's place in the core's service start and session end, in one
// call each: the link, the record mirror, the connect task, the interval
// tasks, the knowledge store and the fleet read at the start; the final
// summary and its flush at the end.

#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/core/link/config.hpp"
#include "avrel/core/efb/efb_knowledge_store.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/efb/efb_link_connect.hpp"
#include "avrel/core/efb/takeoff.hpp"
#include "avrel/session/record.hpp"

namespace avrel::core::efb {

struct ServiceStart {
  std::shared_ptr<settings::SettingsStore> settings;
  std::string session_id;
  asio::any_io_executor executor;
  // The session record; its mirror feeds the link when given.
  avrel::session::Recorder* recorder = nullptr;
  LinkServices services;  // services.executor is set to `executor` when empty
  ConnectHooks connect;   // the responder's hand-over, name look-up and airline check
  // The instructor's slots for take-off briefings; the fleet read starts
  // only when they are given.
  takeoff::BriefingSlots* briefing = nullptr;
  // Hands the knowledge store to the instructor (its tick and its readers).
  std::function<void(efb_knowledge::SharedStore)> hand_knowledge;
};

// None without an EFB key or client (every EFB feature then stays off).
SharedLink start_at_service_start(ServiceStart start);
// The session's end with its link: the final summary and a flush of at most
// two seconds. Nothing without a link.
asio::awaitable<void> stop_at_session_end(SharedLink link);

}  // namespace avrel::core::efb
