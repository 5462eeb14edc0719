#include "avrel/common/manifest_digest.hpp"

#include "sha256_backend.hpp"

namespace avrel::common::manifest_digest {

// The tree's library behind the calls of sha256_backend.hpp.
struct Sha256::State {
  backend::HashContext* context = backend::hash_begin();
  bool ok = context != nullptr;

  State() = default;
  ~State() { backend::hash_end(context); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool update(const std::uint8_t* data, std::size_t size) { return backend::hash_update(*context, data, size); }
  bool finish_into(Digest& out) { return backend::hash_finish(*context, out); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) noexcept {
  if (!state_ || !state_->ok || bytes.empty()) return;
  state_->ok = state_->update(bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) noexcept {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Digest> Sha256::finish() noexcept {
  if (!state_ || !state_->ok) return std::nullopt;
  state_->ok = false;  // one digest per hash
  Digest out{};
  if (!state_->finish_into(out)) return std::nullopt;
  return out;
}

std::optional<Digest> sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::optional<Digest> sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace avrel::common::manifest_digest
