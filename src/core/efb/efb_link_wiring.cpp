/*
 * Starts the EFB link with its background tasks at service start and ends it with the session. The
 * link comes first because every later step hangs on it.
 */
#include "avrel/core/efb/efb_link_wiring.hpp"

#include <utility>

#include "avrel/core/efb/efb_messages.hpp"

namespace avrel::core::efb {

SharedLink start_at_service_start(ServiceStart start) {
  // Filled in before services is moved into start_link; an executor already set there is kept.
  if (!start.services.executor) start.services.executor = start.executor;
  auto link = start_link(start.settings, start.session_id, std::move(start.services));
  // Without a link nothing further is started, and the recorder gets no mirror.
  if (!link) return nullptr;
  std::unique_ptr<avrel::session::RecordChannel::Receiver> mirror;
  if (start.recorder != nullptr) {
    auto [sink, receiver] = avrel::session::RecordChannel::make();
    avrel::session::record::set_mirror(*start.recorder, std::move(sink));
    mirror = std::move(receiver);
  }
  spawn_connect(link, std::move(start.connect), start.executor);
  // mirror is null here when there is no recorder.
  spawn_interval_tasks(link, std::move(mirror), start.executor);
  if (start.hand_knowledge) start.hand_knowledge(link->knowledge);
  // The pilot's messages: the instructor takes the inbox and starts its reader.
  link->inbox = efb_messages::new_inbox(*link, start.settings);
  if (start.briefing != nullptr) takeoff::start_fleet_read(*start.briefing, link, start.executor);
  return link;
}

asio::awaitable<void> stop_at_session_end(SharedLink link) {
  if (!link) co_return;
  auto ending = end_session(std::move(link));
  co_await std::move(ending);
}

}  // namespace avrel::core::efb
