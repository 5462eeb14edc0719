// Pong round trip through the running core (session, outbound queues, writer)
// while it streams radio audio (one 4,800-sample chunk every 40 ms) and takes a
// full snapshot every 200 ms, beside the raw loopback round trip of the same
// peer against a plain echo server. Goal: p99 within twice the raw figure.
//
// Both measurements use one peer: the measuring thread writes the Ping and
// reads frames itself until the answer with its nonce comes (the Pong from the
// core, the Ping itself from the echo), decoding each frame on the way.
//
// The Pings are paced, one a millisecond, so that they spread over 200 audio
// chunks and one in forty leaves within the millisecond after a chunk: the
// core's p99 then includes Pings that meet the audio. Unpaced, 20,000 Pings
// took 0.4 s, met ten chunks and measured an idle core. Both sides are paced
// alike.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <msgpack.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/app/main_run.hpp>

#include "state_forms.hpp"
#include "../support/verdict.hpp"

namespace {

using namespace avrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<char> frame_of(const msgpack::sbuffer& b) {
  std::vector<char> f(4 + b.size());
  const auto n = static_cast<std::uint32_t>(b.size());
  for (std::size_t i = 0; i < 4; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xffU);
  std::copy(b.data(), b.data() + b.size(), f.begin() + 4);
  return f;
}

std::vector<char> ping_frame(std::uint64_t nonce) {
  msgpack::sbuffer b;
  msgpack::packer<msgpack::sbuffer> pk(b);
  pk.pack_map(2);
  pk.pack(std::string("type")), pk.pack(std::string("Ping"));
  pk.pack(std::string("nonce")), pk.pack(nonce);
  return frame_of(b);
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) std::abort();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void read_exact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) std::abort();
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

// One framed message read from the socket: its type and nonce.
struct Answer {
  std::string type;
  std::uint64_t nonce = 0;
};

// The peer's side of a connection: frames written whole under one lock (the
// snapshot thread writes too), frames read and decoded on the calling thread.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}

  void write_frame(const char* p, std::size_t n) {
    std::lock_guard lock(write_mutex_);
    write_all(fd_, p, n);
  }

  Answer read_frame() {
    char prefix[4];
    read_exact(fd_, prefix, 4);
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    buf_.resize(n);
    read_exact(fd_, buf_.data(), n);
    auto h = msgpack::unpack(buf_.data(), n);
    const auto& m = h.get().via.map;
    Answer a;
    for (std::uint32_t i = 0; i < m.size; ++i) {
      const auto& key = m.ptr[i].key.via.str;
      const std::string_view k(key.ptr, key.size);
      if (k == "type") a.type = m.ptr[i].val.as<std::string>();
      if (k == "nonce") a.nonce = m.ptr[i].val.as<std::uint64_t>();
    }
    return a;
  }

  // One Ping to the frame that answers it; frames in between (audio, status)
  // are read and passed over.
  Clock::duration round_trip(std::uint64_t nonce, std::string_view answer_type) {
    const auto frame = ping_frame(nonce);
    const auto start = Clock::now();
    write_frame(frame.data(), frame.size());
    for (;;) {
      const Answer a = read_frame();
      if (a.type == answer_type && a.nonce == nonce) break;
    }
    return Clock::now() - start;
  }

 private:
  int fd_;
  std::mutex write_mutex_;
  std::vector<char> buf_;
};

// A plain echo server: every byte goes back as it came.
class EchoServer {
 public:
  EchoServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buf[65536];
      for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        write_all(fd, buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

class CaptureRadio : public core::main_run::StartupHooks {
 public:
  explicit CaptureRadio(fs::path dir) : dir_(std::move(dir)) {}
  std::shared_ptr<core::settings::SettingsStore> load_settings() override {
    return std::make_shared<core::settings::SettingsStore>(dir_ / "settings.conf",
                                                            std::map<core::SettingKey, std::string>{});
  }
  core::RadioHandle start_radio(std::shared_ptr<core::RadioShared> shared, bool on) override {
    radio.set_value(shared);
    return StartupHooks::start_radio(std::move(shared), on);
  }
  void start_update_check(asio::any_io_executor, std::shared_ptr<core::settings::SettingsStore>,
                          std::shared_ptr<core::ServicesSlot>, core::CoreProcess&) override {}
  std::promise<std::shared_ptr<core::RadioShared>> radio;

 private:
  fs::path dir_;
};

// The core in this process, a connected peer, the snapshot and audio streams.
class CoreUnderLoad {
 public:
  CoreUnderLoad() : dir_(fs::temp_directory_path() / ("avrel_bench_rt_" + std::to_string(::getpid()))), hooks_(dir_) {
    fs::create_directories(dir_);
    rt_ = std::move(*core::runtime::Runtime::build(4));
    core::main_run::MainOptions o;
    o.startup = &hooks_;
    o.blocking = &rt_->blocking();
    o.handle_signals = false;
    auto radio_future = hooks_.radio.get_future();
    done_ = asio::co_spawn(rt_->executor(), core::main_run::async_main(dir_ / "avrel.sock", "bench-token", o),
                           asio::use_future);
    radio_ = radio_future.get();
    int port = 0;
    for (int i = 0; i < 500 && port == 0; ++i) {
      std::ifstream in(dir_ / "avrel.port");
      in >> port;
      if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peer_.emplace(connect_to(static_cast<std::uint16_t>(port)));
    send_hello();
    // The handshake ends with CoreStatus; the streams start after it.
    while (peer_->read_frame().type != "CoreStatus") {
    }
    states_ = std::thread([this] { state_loop(); });
    audio_ = std::thread([this] { audio_loop(); });
  }

  Clock::duration round_trip(std::uint64_t nonce) { return peer_->round_trip(nonce, "Pong"); }
  std::uint64_t audio_chunks_sent() const { return chunks_.load(); }

 private:
  void send_hello() {
    msgpack::sbuffer b;
    msgpack::packer<msgpack::sbuffer> pk(b);
    pk.pack_map(6);
    pk.pack(std::string("type")), pk.pack(std::string("Hello"));
    pk.pack(std::string("protocol_version")), pk.pack(24);
    pk.pack(std::string("xplane_version")), pk.pack(12100);
    pk.pack(std::string("sdk_version")), pk.pack(411);
    pk.pack(std::string("platform")), pk.pack(std::string("lin"));
    pk.pack(std::string("token")), pk.pack(std::string("bench-token"));
    const auto f = frame_of(b);
    peer_->write_frame(f.data(), f.size());
  }
  void state_loop() {
    const auto state = ipc::test::sample_state(16);
    for (std::uint64_t tick = 1;; ++tick) {
      auto s = state;
      s.tick = tick;
      const auto frame = ipc::test::plugin_state_frame(s);
      peer_->write_frame(reinterpret_cast<const char*>(frame.data()), frame.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  void audio_loop() {
    for (std::uint32_t seq = 0;; ++seq) {
      if (auto sender = radio_->plugin.current()) {
        if (sender->try_send(ipc::AudioChunk{seq, std::vector<std::uint8_t>(9600, 0x11)})) chunks_.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }

  fs::path dir_;
  CaptureRadio hooks_;
  std::unique_ptr<core::runtime::Runtime> rt_;
  std::future<std::expected<void, core::StartupError>> done_;
  std::shared_ptr<core::RadioShared> radio_;
  std::optional<Peer> peer_;
  std::atomic<std::uint64_t> chunks_{0};
  std::thread states_, audio_;
};

struct Figures {
  double p50_us = 0;
  double p99_us = 0;
  std::uint64_t audio_chunks = 0;  // streamed while the Pings ran (the core's side)
};
std::map<std::string, Figures>& figures() {
  static std::map<std::string, Figures> f;
  return f;
}

void record(benchmark::State& state, const std::string& name, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  Figures f;
  if (!samples.empty()) {
    f.p50_us = samples[samples.size() / 2];
    f.p99_us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
  state.counters["p50_us"] = f.p50_us;
  state.counters["p99_us"] = f.p99_us;
  figures()[name] = f;
}

constexpr auto PING_INTERVAL = std::chrono::milliseconds(1);
constexpr int PINGS = 8000;  // 8 s: 200 audio chunks

// Waits for the next Ping's moment (none when the last one ran late); the
// wait is no part of the figure.
void pace(benchmark::State& state, Clock::time_point& next) {
  state.PauseTiming();
  std::this_thread::sleep_until(next);
  next = std::max(next + PING_INTERVAL, Clock::now());
  state.ResumeTiming();
}

void BM_CorePongUnderLoad(benchmark::State& state) {
  static CoreUnderLoad core;
  std::vector<double> samples;
  std::uint64_t nonce = 1000;
  const std::uint64_t chunks_before = core.audio_chunks_sent();
  auto next = Clock::now();
  for (auto _ : state) {
    pace(state, next);
    const auto d = core.round_trip(++nonce);
    samples.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  // The chunks streamed while the Pings were measured.
  const std::uint64_t chunks = core.audio_chunks_sent() - chunks_before;
  state.counters["audio_chunks"] = static_cast<double>(chunks);
  record(state, "core", samples);
  figures()["core"].audio_chunks = chunks;
}

void BM_RawLoopbackEcho(benchmark::State& state) {
  static EchoServer echo;
  static Peer peer(connect_to(echo.port()));
  std::vector<double> samples;
  std::uint64_t nonce = 1000;
  auto next = Clock::now();
  for (auto _ : state) {
    pace(state, next);
    const auto d = peer.round_trip(++nonce, "Ping");
    samples.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  record(state, "raw", samples);
}

BENCHMARK(BM_RawLoopbackEcho)->Iterations(PINGS)->UseRealTime();
BENCHMARK(BM_CorePongUnderLoad)->Iterations(PINGS)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto& f = figures();
  avrel::bench::Verdicts verdicts;
  if (f.count("core") && f.count("raw")) {
    const double ratio = f.at("raw").p99_us > 0 ? f.at("core").p99_us / f.at("raw").p99_us : 0;
    std::printf("Pong round trip through the core: p50 %.1f us, p99 %.1f us (%d Pings 1 ms apart, %llu audio chunks "
                "streamed meanwhile)\n",
                f.at("core").p50_us, f.at("core").p99_us, PINGS,
                static_cast<unsigned long long>(f.at("core").audio_chunks));
    std::printf("raw loopback echo, same peer:      p50 %.1f us, p99 %.1f us\n", f.at("raw").p50_us, f.at("raw").p99_us);
    std::printf("p99 ratio %.2f (goal: at most 2) — %s\n", ratio, verdicts.judge(ratio > 0 && ratio <= 2.0));
  }
  std::fflush(stdout);
  std::_Exit(verdicts.exit_code());  // the core and its streams run until the process ends
}
