/*
 * Plays 16-bit PCM through X-Plane's XPLMPlayPCMOnBus: received transmissions, one looping ATIS
 * recording and short bursts of tuning noise. Each start carries a fresh id that comes back in the
 * simulator's completion report; the callback only queues it, and the next main-thread call to
 * collect_finished drops the matching record. Sounds stopped early move to retired_, so their
 * samples outlive the stop until that report arrives. When a sound bank unloads, its transmissions
 * and ATIS are suspended, and they start again once it loads. init has to run first, because it
 * looks up the play function.
 */
#include <avrel/plugin/radio_audio.hpp>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/plugin/host.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace avrel::plugin {
namespace {

// The completion reports, shared with whatever thread the simulator calls back
// on. Only ids cross; records are touched by the main thread alone.
std::mutex g_finished_mu;
RadioAudio* g_player = nullptr;  // the player reports are for; none after shutdown
// Ids reported but not yet collected, guarded by g_finished_mu. Ids left over from an earlier
// player match nothing in a later one, because g_last_id is shared by all players and does not
// restart.
std::vector<std::uint64_t> g_finished;
std::atomic<std::uint64_t> g_last_id{0};

// The id travels in the callback's pointer argument and is never dereferenced; on_sound_finished
// casts it back.
void* as_ref(std::uint64_t id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

template <typename List>
void erase_id(List& list, std::uint64_t id) {
  std::erase_if(list, [id](const auto& s) { return s->id == id; });
}

}  // namespace

int bus_for(PttChannel channel) {
  switch (channel) {
    case PttChannel::com1: return BUS_COM1;
    case PttChannel::com2: return BUS_COM2;
    case PttChannel::interphone: return BUS_COCKPIT;
  }
  return BUS_COM1;
}

std::vector<std::int16_t> make_tuning_noise() {
  std::vector<std::int16_t> out(TUNING_NOISE_SAMPLES);
  // The seed is fixed, so every call returns the same samples. It must not be zero, since the
  // shifts and XORs below would then yield zero forever.
  std::uint32_t x = 0x9E3779B9U;
  float a = 1.0F;
  for (std::size_t i = 0; i < TUNING_NOISE_SAMPLES; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Maps the low 16 bits to the range from -1 up to just below 1: 0 gives -1, 32768 gives 0.
    const float e = static_cast<float>(x & 0xFFFFU) * (1.0F / 32768.0F) - 1.0F;
    const auto fi = static_cast<float>(i);
    float s = 0;
    // A linear fade-in: sample 0 is silent and sample 24 is at about half level. Without it the
    // burst would open at full level.
    if (fi < 48.000004F) {
      s = fi / 48.000004F * e * a * 0.25F * 32767.0F;
    } else {
      s = e * a * 0.25F * 32767.0F;
    }
    out[i] = common::saturating_cast<std::int16_t>(static_cast<double>(s));
    // The level decays geometrically and is down to about 0.37 after 600 samples. With the 0.25
    // factor no sample goes beyond about 8192 either way.
    a *= 0.99833333F;
  }
  return out;
}

RadioAudio::RadioAudio() = default;

RadioAudio::~RadioAudio() { shutdown(); }

// The counter starts at 0 and this returns the value after the increment, so the first id is 1 and
// 0 stays free to mean "no sound".
std::uint64_t RadioAudio::next_id() { return last_id_ = g_last_id.fetch_add(1, std::memory_order_relaxed) + 1; }

bool RadioAudio::init() {
  play_ = reinterpret_cast<xplm::PlayPCMOnBus_f>(XPLMFindSymbol("XPLMPlayPCMOnBus"));
  stop_ = reinterpret_cast<xplm::StopAudio_f>(XPLMFindSymbol("XPLMStopAudio"));
  // A second init keeps bursts that already have samples; after shutdown they are empty and are
  // made again.
  for (Burst& b : bursts_) {
    if (b.samples.empty()) b.samples = make_tuning_noise();
  }
  {
    std::lock_guard lock(g_finished_mu);
    g_player = this;
  }
  if (play_ != nullptr) {
    log_category(AUDIO, "Radio playback available");
    return true;
  }
  log_category(AUDIO, "Radio playback UNAVAILABLE: XPLMPlayPCMOnBus not exported by this host");
  return false;
}

// May run on a simulator thread, so it touches nothing but the queue. A report that arrives after
// shutdown finds no player and is dropped, which keeps the queue from growing.
void RadioAudio::on_sound_finished(void* ref, int /*status*/) {
  const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(ref));
  if (id == 0) return;
  std::lock_guard lock(g_finished_mu);
  if (g_player != nullptr) g_finished.push_back(id);
}

// Const so that the queries below can call it too, which is why the records it changes must be
// mutable.
void RadioAudio::collect_finished() const {
  std::vector<std::uint64_t> done;
  {
    std::lock_guard lock(g_finished_mu);
    if (g_player != this || g_finished.empty()) return;
    // Swapping the queue out keeps the lock short: records are freed after it is released, and a
    // report that comes in meanwhile waits for the next call.
    done.swap(g_finished);
  }
  for (std::uint64_t id : done) {
    for (Burst& b : bursts_) {
      // An idle burst has id 0, which is never queued, so it cannot match here.
      if (b.id == id) {
        b.handle = nullptr;
        b.id = 0;
      }
    }
    erase_id(playing_, id);
    erase_id(retired_, id);
    if (atis_ != nullptr && atis_->id == id) atis_.reset();  // the loop ended on the simulator's side
  }
}

void* RadioAudio::start(std::vector<std::int16_t>& samples, std::uint32_t rate, int bus, bool loop,
                        std::uint64_t id, std::size_t from) const {
  from = std::min(from, samples.size());
  // The size is in bytes, two per sample: 48000 samples from offset 24000 give 48000 bytes. The
  // cap is even, so it never cuts a sample in half.
  const auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>((samples.size() - from) * 2, 0xFFFFFFFEU));
  return play_(samples.data() + from, bytes, xplm::SOUND_FORMAT_PCM16, static_cast<int>(rate), 1, loop ? 1 : 0,
               bus, &RadioAudio::on_sound_finished, as_ref(id));
}

// Used for first starts as well as restarts. The new id makes a late report for the previous start
// match nothing, and the new start time lets bank_unloading measure only what was played since
// sound.from.
bool RadioAudio::resume(Sound& sound, bool loop) {
  sound.id = next_id();
  sound.started_ns = host::now_ns();
  sound.handle = start(sound.samples, sound.rate, sound.bus, loop, sound.id, sound.from);
  sound.suspended = sound.handle == nullptr;
  return sound.handle != nullptr;
}

void RadioAudio::bank_unloading(int bank) {
  collect_finished();
  // Only these two banks are tracked; the check also keeps other numbers from being used as an
  // index into bank_down_.
  if (bank != xplm::MASTER_BANK && bank != xplm::RADIO_BANK) return;
  bank_down_[bank] = true;
  const std::int64_t now = host::now_ns();
  std::size_t waiting = 0;
  // The bank's channels are X-Plane's to free: each one is forgotten, never
  // stopped. A transmission remembers how far it had played.
  for (auto& sound : playing_) {
    // A sound already suspended is skipped, because its start time is old and would push its
    // offset forward a second time.
    if (xplm::bank_of_bus(sound->bus) != bank || sound->suspended) continue;
    const double played_s = static_cast<double>(std::max<std::int64_t>(now - sound->started_ns, 0)) / 1e9;
    // The offset adds up over several unloads. At 16000 Hz, 1.5 s of play moves it from 0 to
    // 24000; another 0.5 s after the restart moves it to 32000. It stops at the end of the
    // samples.
    sound->from = std::min(sound->samples.size(),
                           sound->from + static_cast<std::size_t>(played_s * static_cast<double>(sound->rate)));
    sound->handle = nullptr;
    sound->suspended = true;
    ++waiting;
  }
  if (atis_ != nullptr && xplm::bank_of_bus(atis_->bus) == bank) {
    atis_->handle = nullptr;
    atis_->suspended = true;
    ++waiting;
  }
  std::erase_if(retired_, [bank](const auto& s) { return xplm::bank_of_bus(s->bus) == bank; });
  if (bank == xplm::RADIO_BANK) {
    for (Burst& b : bursts_) {
      b.handle = nullptr;
      b.id = 0;
    }
  }
  log_category(AUDIO, "audio: sound bank %d unloading - %zu sounds wait for it to load again", bank, waiting);
}

void RadioAudio::bank_loaded(int bank) {
  collect_finished();
  if (bank != xplm::MASTER_BANK && bank != xplm::RADIO_BANK) return;
  bank_down_[bank] = false;
  std::size_t resumed = 0;
  std::erase_if(playing_, [&](auto& sound) {
    if (!sound->suspended || xplm::bank_of_bus(sound->bus) != bank) return false;
    // Checked before resume, which would otherwise start a sound with zero bytes left.
    if (sound->from >= sound->samples.size()) return true;  // it had played to its end
    if (!resume(*sound, false)) return true;
    ++resumed;
    return false;
  });
  if (atis_ != nullptr && atis_->suspended && xplm::bank_of_bus(atis_->bus) == bank) {
    // Unlike a transmission, the ATIS restarts from its beginning: the loop repeats whatever
    // buffer it is given, so an offset would cut off the opening on every pass.
    atis_->from = 0;
    if (resume(*atis_, true)) {
      ++resumed;
    } else {
      atis_.reset();
    }
  }
  log_category(AUDIO, "audio: sound bank %d loaded - %zu sounds started again", bank, resumed);
}

// Returns true when the sound is playing or waiting for its bank, and false when it was dropped.
// The samples are taken over once the first two checks pass.
bool RadioAudio::play_transmission(std::vector<std::int16_t>&& samples, std::uint32_t sample_rate_hz, int bus) {
  collect_finished();
  if (play_ == nullptr) {
    log_category(AUDIO, "audio: NOT played — %s", "XPLMPlayPCMOnBus was never resolved");
    return false;
  }
  if (samples.empty()) {
    log_category(AUDIO, "audio: NOT played — %s", "the transmission had no samples");
    return false;
  }
  auto sound = std::make_unique<Sound>();
  sound->samples = std::move(samples);
  sound->rate = sample_rate_hz;
  sound->bus = bus;
  if (bank_down_[xplm::bank_of_bus(bus)]) {
    sound->suspended = true;  // starts when the bank is back
    log_category(AUDIO, "audio: the sound bank of bus %d is unloaded - the transmission waits for it", bus);
    playing_.push_back(std::move(sound));
    return true;
  }
  if (!resume(*sound, false)) {
    log_category(AUDIO, "XPLMPlayPCMOnBus returned no channel; the transmission was not heard");
    return false;
  }
  log_category(AUDIO, "audio: playing %u bytes at %u Hz on bus %d",
               static_cast<unsigned>(sound->samples.size() * 2), sample_rate_hz, bus);
  // Storing the record after the start loses no report, since ids are only matched by a later
  // collect_finished on this thread.
  playing_.push_back(std::move(sound));
  return true;
}

bool RadioAudio::loop_atis(std::vector<std::int16_t>&& samples, std::uint32_t sample_rate_hz, int bus) {
  // The old recording ends before the new one is checked, so a call that returns false leaves no
  // ATIS at all.
  stop_atis();
  if (play_ == nullptr) {
    log_category(AUDIO, "audio: ATIS NOT looped — %s", "XPLMPlayPCMOnBus was never resolved");
    return false;
  }
  if (samples.empty()) {
    log_category(AUDIO, "audio: ATIS NOT looped — %s", "the recording had no samples");
    return false;
  }
  auto sound = std::make_unique<Sound>();
  sound->samples = std::move(samples);
  sound->rate = sample_rate_hz;
  sound->bus = bus;
  if (bank_down_[xplm::bank_of_bus(bus)]) {
    sound->suspended = true;
    log_category(AUDIO, "audio: the sound bank of bus %d is unloaded - the ATIS loops once it is back", bus);
    atis_ = std::move(sound);
    return true;
  }
  if (!resume(*sound, true)) {
    log_category(AUDIO, "XPLMPlayPCMOnBus returned no channel; the ATIS is not heard");
    return false;
  }
  log_category(AUDIO, "audio: ATIS looping, %u bytes at %u Hz on bus %d",
               static_cast<unsigned>(sound->samples.size() * 2), sample_rate_hz, bus);
  atis_ = std::move(sound);
  return true;
}

void RadioAudio::stop_atis() {
  collect_finished();
  if (atis_ == nullptr) return;
  Sound& old = *atis_;
  if (old.handle == nullptr) {
    atis_.reset();  // no channel: nothing of X-Plane's reads it
  } else {
    // Moving the unique_ptr does not move the Sound, so old still refers to it on the next line.
    retired_.push_back(std::move(atis_));  // alive until the simulator reports it finished
    if (stop_ != nullptr) stop_(old.handle);
  }
  log_category(AUDIO, "audio: ATIS stopped");
}

void RadioAudio::stop_transmission() {
  collect_finished();
  // Sounds still waiting for their bank stay in this local list and are freed on return; those
  // with a channel move on to retired_.
  std::vector<std::unique_ptr<Sound>> taken;
  taken.swap(playing_);
  for (auto& sound : taken) {
    Sound& s = *sound;
    if (s.handle == nullptr) continue;  // waiting for its bank: no channel to stop
    retired_.push_back(std::move(sound));
    if (stop_ != nullptr) stop_(s.handle);
  }
  for (Burst& b : bursts_) {
    if (b.handle != nullptr && stop_ != nullptr) stop_(b.handle);
    // A stopped burst's late report carries the old id and leaves a new burst alone.
    b.handle = nullptr;
    b.id = 0;
  }
}

void RadioAudio::play_tuning_noise_on(int bus) {
  collect_finished();
  // COM2 has its own burst and every other bus shares the first. A burst that is still sounding is
  // not restarted; the request is dropped.
  Burst& b = bursts_[bus == BUS_COM2 ? 1 : 0];
  if (play_ == nullptr || b.samples.empty() || b.handle != nullptr || bank_down_[xplm::bank_of_bus(bus)]) return;
  const std::uint64_t id = next_id();
  b.handle = start(b.samples, TUNING_NOISE_RATE_HZ, bus, false, id);
  b.id = b.handle != nullptr ? id : 0;
}

void RadioAudio::play_tuning_noise(PttChannel channel) { play_tuning_noise_on(bus_for(channel)); }

void RadioAudio::play_received(LinkPort& link, StartedFn started) {
  collect_finished();
  if (!link.transmissions_ready()) return;
  for (ReceivedTransmission& t : link.take_transmissions()) {
    // started is also called for a transmission that is only waiting for its bank, because that
    // counts as accepted.
    if (play_transmission(std::move(t.samples), t.sample_rate_hz, bus_for(t.channel)) && started != nullptr) {
      started(t.channel);
    }
  }
}

void RadioAudio::take_atis_change(LinkPort& link, bool stood_down) {
  if (!link.atis_changed()) return;
  AtisRecording recording = link.take_atis_recording();
  // While stood down, a new recording acts as a stop and is not played.
  if (recording.stop || stood_down) {
    stop_atis();
    return;
  }
  loop_atis(std::move(recording.samples), recording.sample_rate_hz, bus_for(recording.channel));
}

// Counts transmissions waiting for their bank as playing; tuning noise and the ATIS are not
// included.
bool RadioAudio::any_playing() const {
  collect_finished();
  return !playing_.empty();
}

bool RadioAudio::atis_playing() const {
  collect_finished();
  return atis_ != nullptr;
}

std::size_t RadioAudio::playing_count() const {
  collect_finished();
  return playing_.size();
}

std::size_t RadioAudio::retired_count() const {
  collect_finished();
  return retired_.size();
}

void RadioAudio::shutdown() {
  stop_transmission();
  stop_atis();
  {
    std::lock_guard lock(g_finished_mu);
    // If another player has registered since, it keeps its registration and its queued reports.
    if (g_player == this) {
      g_player = nullptr;
      g_finished.clear();
    }
  }
  // Every sound was stopped above; at unload the simulator lets go of them.
  retired_.clear();
  atis_.reset();
  for (Burst& b : bursts_) b = Burst{};
}

}  // namespace avrel::plugin
