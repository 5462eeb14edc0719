#pragma once
// Inside the library: the message bodies, read by kind and written by alternative.

#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/msgpack_writer.hpp>
#include <avrel/ipc/value.hpp>

#include <cstddef>
#include <expected>
#include <string>

namespace avrel::ipc::detail {

// Reads the fields of the message at position `kind` of PluginToCore from the
// entries left once the tag is taken out (a map, or an array in field order).
std::expected<PluginToCore, std::string> read_message_body(std::size_t kind, ValueRef fields);

// Writes one message as a map: "type" first, then its fields in declaration order.
void write_message(const CoreToPlugin& message, Writer& w);

}  // namespace avrel::ipc::detail
