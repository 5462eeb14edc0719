#pragma once
// The plug-in's end of the link to the core. One connection thread does all
// socket work: the connect attempts while the core starts, the Hello/Ready
// handshake, then passes that send what the main thread queued and hand every
// message from the core over to it. The main thread's every-frame operations
// never wait on the network: they use try-locks, a lock-free push-to-talk ring
// and atomic flags.

#include <avrel/plugin/link_messages.hpp>
#include <avrel/plugin/ports.hpp>
#include <avrel/plugin/transport.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace avrel::plugin {

// The connection's limits; the defaults are the link's. Tests shorten the waits.
struct IpcClientLimits {
  int connect_attempts = 200;
  int connect_interval_ms = 100;
  std::uint32_t handshake_timeout_ms = 5'000;
  std::uint32_t send_timeout_ms = 1'000;
  std::size_t inbound_cap_bytes = 8'388'608;
};

class IpcClient final : public LinkPort {
 public:
  static constexpr std::size_t MAX_SAMPLES = 10'485'760;  // 437 s at 24 kHz
  static constexpr std::size_t MAX_COMPLETED = 4;
  static constexpr std::uint32_t RING_SLOTS = 64;
  static constexpr std::size_t MAX_SIM_WORK = 256;
  static constexpr std::size_t MAX_ACTIVITY = 10;
  static constexpr int STOP_WAIT_MS = 250;

  explicit IpcClient(IpcClientLimits limits = {});
  ~IpcClient() override;
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  // LinkPort
  void start(const std::string& socket_path, const std::string& token, int xplane_version,
             int xplm_version) override;
  bool stop() override;
  ConnectionState state() const override { return state_.load(std::memory_order_acquire); }
  bool offer_state(const simdata::SimSample& sample, std::string_view icao_type,
                   std::string_view tail_number) override;
  bool offer_plan(const simdata::NavigatorPlanRecord& plan) override;
  bool queue_ptt(const PttEvent& event) override;
  bool take_sim_work(std::vector<SimWorkItem>& out) override;
  bool update_available() const override { return update_available_.load(std::memory_order_acquire); }
  bool visual_debug() const override { return visual_debug_.load(std::memory_order_acquire); }
  std::string core_version() const override;
  std::string last_error() const override;
  std::uint64_t dropped_samples() const override { return samples_dropped_.load(std::memory_order_relaxed); }
  std::uint64_t dropped_events() const override { return events_dropped_.load(std::memory_order_relaxed); }
  bool transmissions_ready() const override { return transmissions_ready_.load(std::memory_order_acquire); }
  std::vector<ReceivedTransmission> take_transmissions() override;
  bool atis_changed() const override { return atis_changed_.load(std::memory_order_acquire); }
  AtisRecording take_atis_recording() override;

  // Control messages, encoded here and sent by the connection thread in order.
  bool queue_set_setting(std::string_view key, std::string_view value) override;
  bool queue_instructor_command(std::string_view command) override;

  bool language_spanish() const override { return language_spanish_.load(std::memory_order_acquire); }
  bool thread_finished() const { return thread_finished_.load(std::memory_order_acquire); }
  bool connection_thread_finished() const override { return thread_finished(); }
  StatusSnapshot core_status() const override;
  bool update_offer(StatusSnapshot& out) const override;  // try-lock: false when busy
  std::string setting_value(std::string_view key, std::string_view fallback) const override;
  std::string next_setting_value(std::string_view key, std::string_view current) const override;
  std::vector<ActivityLine> activity_lines() const override;
  void clear_sim_work();

  // One decoded message from the core (the connection thread's handling, open for tests).
  void handle_message(ipc::CoreMessage&& message);

 private:
  struct Assembly {
    PttChannel channel = PttChannel::com1;
    std::uint32_t sample_rate_hz = 24'000;
    std::vector<std::int16_t> samples;
    std::uint32_t next_sequence = 0;
    bool closed = true;
  };

  void connection_thread(std::string socket_path, std::string token, int xplane_version, int xplm_version);
  void run_connection(const std::string& socket_path, const std::string& token, int xplane_version,
                      int xplm_version);
  void release_socket();
  bool send_events(ipc::Socket s);
  void fail(std::string text);
  // Decodes every whole frame at the front of the buffer; false on a malformed frame.
  bool decode_frames(bool handshaking, std::int64_t hello_ns);

  void on_chunk(Assembly& a, std::uint32_t sequence, const std::vector<std::uint8_t>& pcm, bool atis);

  IpcClientLimits limits_;

  // Transmissions
  mutable std::mutex transmission_mu_;
  std::vector<ReceivedTransmission> completed_;
  Assembly transmission_;
  std::atomic<bool> transmissions_ready_{false};

  // ATIS
  mutable std::mutex atis_mu_;
  Assembly atis_;
  AtisRecording atis_slot_;
  std::atomic<bool> atis_changed_{false};

  // Simulator work
  mutable std::mutex sim_mu_;
  std::deque<SimWorkItem> sim_work_;
  std::atomic<bool> work_pending_{false};

  // Connection
  std::thread thread_;
  std::atomic<ConnectionState> state_{ConnectionState::idle};
  std::atomic<bool> stop_requested_{false};
  std::mutex socket_mu_;  // guards socket_: storing it, taking it away, shutting it down
  ipc::Socket socket_ = ipc::INVALID_SOCKET_HANDLE;
  std::atomic<bool> thread_finished_{true};
  std::atomic<bool> shutdown_sent_{false};
  bool sockets_started_ = false;
  std::vector<std::uint8_t> inbound_;  // connection thread only

  // Derived flags
  std::atomic<bool> update_available_{false};
  std::atomic<bool> visual_debug_{false};
  std::atomic<bool> language_spanish_{false};

  // State hand-off
  std::mutex state_mu_;
  simdata::SimSample pending_sample_{};
  std::string pending_icao_, pending_tail_;
  bool state_pending_ = false;
  std::atomic<std::uint64_t> samples_dropped_{0};

  // Plan hand-off
  std::mutex plan_mu_;
  simdata::NavigatorPlanRecord pending_plan_{};
  bool plan_pending_ = false;

  // Push-to-talk ring: one producer (main thread), one consumer (connection thread)
  std::array<PttEvent, RING_SLOTS> ring_{};
  std::atomic<std::uint32_t> ring_read_{0};
  std::atomic<std::uint32_t> ring_write_{0};
  std::atomic<std::uint64_t> events_dropped_{0};

  // Control queue
  std::mutex control_mu_;
  std::vector<std::vector<std::uint8_t>> control_;

  // Snapshots
  mutable std::mutex snapshot_mu_;
  std::vector<std::string> entries_, options_;
  StatusSnapshot status_;
  std::deque<ActivityLine> activity_;

  // Texts the main thread copies; written by the connection thread.
  mutable std::mutex text_mu_;
  std::string core_version_;
  std::string last_error_;
};

}  // namespace avrel::plugin
