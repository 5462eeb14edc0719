#include "atis_step.hpp"

#include <asio/io_context.hpp>

#include <fmt/format.h>

#include <avrel/audio/radio.hpp>
#include <avrel/core/atis/atis.hpp>
#include <avrel/ipc/simstate.hpp>

#include "say.hpp"

namespace avrel::tools::replay {

namespace atis = core::atis;

namespace {

// Renders with the replay's own renderer and says nothing aloud.
class RenderOnly final : public atis::AtisServices {
 public:
  RenderOnly(std::shared_ptr<core::responder::AtcResponder> r, std::shared_ptr<const phraseology::Catalog> c,
             bool spanish)
      : responder_(std::move(r)), catalog_(std::move(c)), spanish_(spanish) {}
  std::expected<std::string, std::string> render(const atc::ControllerResponse& response) override {
    return render_response(*responder_, *catalog_, response, spanish_);
  }
  atis::RecordingVoice voice_for(std::string_view) override { return {"marin", 1.15F, false}; }
  // A lookup always misses and a store keeps nothing, so no phrase carries over from one recording
  // to the next.
  std::optional<std::vector<float>> cached_phrase(std::string_view) override { return std::nullopt; }
  void cache_phrase(std::string, std::span<const float>) override {}
  asio::awaitable<std::expected<atis::SentenceResult, std::string>> sentence(std::string text, atis::RecordingVoice,
                                                                             std::string) override {
    atis::SentenceResult r;
    // The length follows the text in bytes: a sentence of 10 bytes gives 2400 samples. Equal text
    // thus gives equal recordings in every run.
    r.samples.assign(text.size() * 240U, 0.1F);
    co_return r;
  }
  bool has_efb() const override { return false; }
  atis::EfbAtisLists efb_frequencies(std::string_view) override { return {}; }

 private:
  std::shared_ptr<core::responder::AtcResponder> responder_;
  std::shared_ptr<const phraseology::Catalog> catalog_;
  bool spanish_;
};

// Any channel other than Com2 prints as com1.
std::string_view channel_text(ipc::PttChannel c) { return c == ipc::PttChannel::Com2 ? "com2" : "com1"; }

}  // namespace

struct AtisStep::Parts {
  // Declared first and so destroyed last, after the state that was given its executor.
  asio::io_context io;
  std::shared_ptr<audio::RadioShared> radio;
  std::shared_ptr<atis::AtisState> state;
  std::vector<std::string> lines;
  std::uint32_t chunks = 0;
  // Once a chunk is out of order this stays false until the next AtisStart.
  bool in_order = true;
};

AtisStep::AtisStep(std::shared_ptr<core::responder::AtcResponder> responder,
                   std::shared_ptr<const phraseology::Catalog> catalog, bool spanish, common::Clock& clock)
    : parts_(std::make_unique<Parts>()) {
  parts_->radio = std::make_shared<audio::RadioShared>(clock);
  // The responder is copied here and moved only in the next statement; the services and the state
  // share the same one.
  auto services = std::make_shared<RenderOnly>(responder, std::move(catalog), spanish);
  parts_->state = atis::new_state({std::move(responder), std::move(services), parts_->radio, nullptr,
                                   parts_->io.get_executor(), nullptr, &clock});
  reconnect();
}

// Defined here because the header only declares Parts, and unique_ptr needs the complete type to
// delete it.
AtisStep::~AtisStep() = default;

void AtisStep::reconnect() {
  Parts* p = parts_.get();
  // The callback holds a bare pointer to Parts, which stays at one heap address for as long as the
  // step lives.
  p->radio->attach_plugin([p](ipc::CoreToPlugin& m) {
    if (const auto* s = std::get_if<ipc::AtisStart>(&m)) {
      p->chunks = 0;
      p->in_order = true;
      p->lines.push_back(fmt::format("AtisStart channel={} sample_rate_hz={} expected_samples={}",
                                     channel_text(s->channel), s->sample_rate_hz, s->expected_samples));
    } else if (const auto* c = std::get_if<ipc::AtisChunk>(&m)) {
      // The count so far is the sequence number expected next. With sequences 0, 1, 3 the third
      // chunk meets a count of 2, so the recording is marked out of sequence.
      p->in_order = p->in_order && c->sequence == p->chunks;
      ++p->chunks;
    } else if (const auto* e = std::get_if<ipc::AtisEnd>(&m)) {
      p->lines.push_back(fmt::format("AtisChunk x{} {}", p->chunks, p->in_order ? "in sequence" : "OUT OF SEQUENCE"));
      // The count that the message itself carries is printed beside the counted one, so a
      // difference shows in the output.
      p->lines.push_back(fmt::format("AtisEnd channel={} chunks={}", channel_text(e->channel), e->chunks));
    } else if (std::holds_alternative<ipc::AtisStop>(m)) {
      p->lines.push_back("AtisStop");
    }
    return audio::SendOutcome::Sent;
  });
}

void AtisStep::sample(const ipc::SimState& s) {
  atis::on_sample(parts_->state, s);
  // Every task runs to its end before the next sample.
  parts_->io.restart();
  // poll() runs what is ready without blocking. An io_context that ran out of work is stopped and
  // would run nothing more, hence the restart before each further poll; the loop ends when a poll
  // finds nothing to run.
  while (parts_->io.poll() > 0) {
    parts_->io.restart();
  }
}

std::vector<std::string> AtisStep::take_lines() { return std::exchange(parts_->lines, {}); }

}  // namespace avrel::tools::replay
