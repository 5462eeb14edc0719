#pragma once
// The core's audio in the simulator's own sound system: transmissions on the
// COM1, COM2 or cockpit bus, the ATIS as a loop, and the short noise burst of a
// COM frequency change. The two sound functions are found by name at run time;
// a host without them still loads the plug-in, which then plays nothing.
//
// The simulator reads a sound's buffer in place until it reports the sound
// finished, and it may report that on any thread, late, or after a stop. So a
// buffer is released only after its own completion report (or at shutdown):
// a stopped sound waits on the retired list, and each sound is known to the
// callback by a unique increasing id, never by an address that a newer sound
// could reuse. The callback only queues the id; the main thread does the rest.

#include <avrel/plugin/ports.hpp>

#include "xplm/xplm.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace avrel::plugin {

inline constexpr int BUS_COM1 = 0;
inline constexpr int BUS_COM2 = 1;
inline constexpr int BUS_COCKPIT = 7;
inline constexpr std::size_t TUNING_NOISE_SAMPLES = 2'160;  // 90 ms at 24 kHz
inline constexpr std::uint32_t TUNING_NOISE_RATE_HZ = 24'000;

int bus_for(PttChannel channel);
// The burst's samples: xorshift32 noise, a 2 ms rise, a 25 ms decay, a quarter of full scale.
std::vector<std::int16_t> make_tuning_noise();

class RadioAudio final : public RadioAudioPort {
 public:
  RadioAudio();
  ~RadioAudio() override;
  RadioAudio(const RadioAudio&) = delete;
  RadioAudio& operator=(const RadioAudio&) = delete;

  // RadioAudioPort
  bool init() override;
  void play_received(LinkPort& link, StartedFn started) override;
  void take_atis_change(LinkPort& link, bool stood_down) override;
  bool any_playing() const override;
  void stop_playing() override { stop_transmission(); }
  bool atis_playing() const override;
  void stop_atis() override;
  void play_tuning_noise(PttChannel channel) override;
  void bank_unloading(int bank) override;
  void bank_loaded(int bank) override;

  bool play_transmission(std::vector<std::int16_t>&& samples, std::uint32_t sample_rate_hz, int bus);
  bool loop_atis(std::vector<std::int16_t>&& samples, std::uint32_t sample_rate_hz, int bus);
  void stop_transmission();
  void play_tuning_noise_on(int bus);
  void shutdown();

  // Buffers still owned (playing, ATIS, retired), after applying the finished reports.
  std::size_t playing_count() const;
  std::size_t retired_count() const;

  // Completion callback given to the simulator; `ref` carries the sound's id.
  static void on_sound_finished(void* ref, int status);

 private:
  struct Sound {
    std::uint64_t id = 0;
    std::vector<std::int16_t> samples;
    void* handle = nullptr;  // null while its bank is unloaded
    std::uint32_t rate = 0;
    int bus = 0;
    std::size_t from = 0;         // first sample of the current play
    std::int64_t started_ns = 0;  // when the current play began
    bool suspended = false;       // its bank went while it played
  };
  struct Burst {
    std::vector<std::int16_t> samples;
    void* handle = nullptr;
    std::uint64_t id = 0;  // of the play in progress; 0 when idle
  };

  // Applies the completion reports queued by the callback (main thread).
  void collect_finished() const;
  void* start(std::vector<std::int16_t>& samples, std::uint32_t rate, int bus, bool loop, std::uint64_t id,
              std::size_t from = 0) const;
  // Starts a sound's (remaining) samples under a new id; false when it failed.
  bool resume(Sound& sound, bool loop);
  std::uint64_t next_id();

  xplm::PlayPCMOnBus_f play_ = nullptr;
  xplm::StopAudio_f stop_ = nullptr;
  // mutable: the read-only views apply pending reports first.
  mutable std::vector<std::unique_ptr<Sound>> playing_;
  mutable std::unique_ptr<Sound> atis_;
  mutable std::vector<std::unique_ptr<Sound>> retired_;
  mutable Burst bursts_[2];
  std::uint64_t last_id_ = 0;
  bool bank_down_[2] = {false, false};  // between X-Plane's unloading and loaded messages
};

}  // namespace avrel::plugin
