#pragma once
// The plug-in's MessagePack output. Encoders write through MapWriter, so the
// link client's writer can take the place of this one; MsgpackWriter writes the
// plug-in's fixed subset: fixint or int64 integers, float64 reals, fixstr /
// str 8 / str 16 texts, fix or 16-bit map and array headers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace avrel::plugin::ipc {

class MapWriter {
 public:
  virtual ~MapWriter() = default;
  virtual void begin_map(std::size_t entries) = 0;  // then `entries` key/value pairs
  virtual void begin_array(std::size_t elements) = 0;
  virtual void text(std::string_view value) = 0;  // keys are texts too
  virtual void integer(std::int64_t value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void float64(double value) = 0;
  virtual void nil() = 0;
};

void write_int(std::vector<std::uint8_t>& out, std::int64_t value);
// The longest text the fixed subset holds (str 16); anything longer would need a
// length its header cannot carry, so it is refused and nothing is written.
inline constexpr std::size_t MAX_TEXT_BYTES = 65'535;
// Likewise the most entries a map 16 or array 16 header can count.
inline constexpr std::size_t MAX_ENTRIES = 65'535;
bool write_str(std::vector<std::uint8_t>& out, std::string_view text);  // false: too long, nothing written
// The 4-byte little-endian length, then the payload.
std::vector<std::uint8_t> frame_message(std::span<const std::uint8_t> payload);

class MsgpackWriter final : public MapWriter {
 public:
  MsgpackWriter() { bytes_.reserve(64); }
  void begin_map(std::size_t entries) override;
  void begin_array(std::size_t elements) override;
  void text(std::string_view value) override {
    if (!write_str(bytes_, value)) failed_ = true;
  }
  void integer(std::int64_t value) override { write_int(bytes_, value); }
  void boolean(bool value) override { bytes_.push_back(value ? 0xc3 : 0xc2); }
  void float64(double value) override;
  void nil() override { bytes_.push_back(0xc0); }

  // False once a text or a header did not fit its form; the bytes are then unusable.
  bool ok() const { return !failed_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  void header(std::uint8_t fix, std::uint8_t wide, std::size_t n);
  std::vector<std::uint8_t> bytes_;
  bool failed_ = false;
};

}  // namespace avrel::plugin::ipc
