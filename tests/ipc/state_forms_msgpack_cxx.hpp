#pragma once
// The same State message written by msgpack-cxx, a foreign writer with its own
// choice of forms: float32 for 32-bit floats, the smallest integer form
// (unsigned markers for positive values of signed fields), str8 from 32 bytes
// on, and "type" as the last key rather than the first.

#ifndef MSGPACK_NO_BOOST
#define MSGPACK_NO_BOOST
#endif
#include <msgpack.hpp>

#include "state_forms.hpp"

namespace avrel::ipc::test {

class MsgpackCxxWriter {
 public:
  explicit MsgpackCxxWriter(msgpack::packer<msgpack::sbuffer>& pk) : pk_(pk) {}

  void state_message(const SimState& s) {
    pk_.pack_map(static_cast<std::uint32_t>(1 + field_count<SimState>()));
    each_field(*this, s);
    pk_.pack(std::string_view("type"));
    pk_.pack(std::string_view("State"));
  }

  template <class T>
  void operator()(std::string_view name, const T& v) {
    pk_.pack(name);
    value(v);
  }

  void value(bool b) { pk_.pack(b); }
  void value(float f) { pk_.pack_float(f); }
  void value(double d) { pk_.pack_double(d); }
  void value(const std::string& s) { pk_.pack(s); }
  void value(FlightPhase p) { pk_.pack(flight_phase_name(p)); }
  template <std::integral I>
  void value(I i) {
    pk_.pack(i);
  }
  template <class T>
  void value(const std::optional<T>& o) {
    if (o) {
      value(*o);
    } else {
      pk_.pack_nil();
    }
  }
  template <class T>
  void value(const std::vector<T>& list) {
    pk_.pack_array(static_cast<std::uint32_t>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      value(static_cast<T>(list[i]));
    }
  }
  template <snapshot_record R>
  void value(const R& r) {
    pk_.pack_map(static_cast<std::uint32_t>(field_count<R>()));
    each_field(*this, r);
  }

 private:
  msgpack::packer<msgpack::sbuffer>& pk_;
};

// The MessagePack payload (no prefix) of a State message written by msgpack-cxx.
inline msgpack::sbuffer msgpack_cxx_state_payload(const SimState& s) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  MsgpackCxxWriter(pk).state_message(s);
  return buf;
}

}  // namespace avrel::ipc::test
