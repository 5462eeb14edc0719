/*
 * Decodes one MessagePack map with text keys into tables split by value type. decode_map reads the
 * entry count, then for each entry reads the key with text() and passes it to value(), which picks
 * the table from the tag byte. All reads go through one Cursor, and the first failed read ends the
 * whole decode with false. Entries filed before the failure stay in the output, so callers should
 * use it only after a true result.
 */
#include <avrel/plugin/msgpack_reader.hpp>

#include <utility>

namespace avrel::plugin::ipc {
namespace {

// A read position over the payload; every read checks the bytes that remain.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool byte(std::uint8_t& out) {
    if (pos_ >= size_) return false;
    out = data_[pos_++];
    return true;
  }
  // Reads big-endian: 01 2c gives 300. A short read returns false without moving the position.
  bool be(int bytes, std::uint64_t& out) {
    if (size_ - pos_ < static_cast<std::size_t>(bytes)) return false;
    out = 0;
    for (int i = 0; i < bytes; ++i) out = (out << 8) | data_[pos_++];
    return true;
  }
  // `n` bytes as a view, checked against what is present before anything is copied.
  bool take(std::uint64_t n, const std::uint8_t*& out) {
    // Compares with what remains instead of adding n to pos_, which could overflow for a huge n.
    // pos_ never passes size_, so the subtraction cannot wrap.
    if (n > size_ - pos_) return false;
    out = data_ + pos_;
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

 private:
  // Borrowed, not owned: the payload must outlive the cursor and the views that take() gives out.
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The caller has already consumed the tag. Short strings carry their length in its low five bits,
// so 0xa5 means 5 bytes follow.
bool text_after_tag(Cursor& c, std::uint8_t tag, std::string& out) {
  std::uint64_t n = 0;
  if (tag >= 0xa0 && tag <= 0xbf) {
    n = tag & 0x1fU;
  } else if (tag == 0xd9) {
    if (!c.be(1, n)) return false;
  } else if (tag == 0xda) {
    if (!c.be(2, n)) return false;
  } else {
    return false;
  }
  const std::uint8_t* p = nullptr;
  if (!c.take(n, p)) return false;
  out.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  return true;
}

bool text(Cursor& c, std::string& out) {
  std::uint8_t tag = 0;
  return c.byte(tag) && text_after_tag(c, tag, out);
}

template <class Map, class Value>
void file(Map& table, std::string&& key, Value&& value) {
  // A repeated key keeps its last value. Repeated with a different value type, it ends up in two
  // tables.
  table.insert_or_assign(std::move(key), std::forward<Value>(value));
}

bool value(Cursor& c, std::string&& key, DecodedFields& out) {
  std::uint8_t tag = 0;
  if (!c.byte(tag)) return false;
  if (tag <= 0x7f) {
    file(out.integers, std::move(key), std::int64_t{tag});
    return true;
  }
  if (tag >= 0xe0) {
    // The tag itself is the number: the signed cast turns 0xff into -1 and 0xe0 into -32.
    file(out.integers, std::move(key), std::int64_t{static_cast<std::int8_t>(tag)});
    return true;
  }
  if ((tag >= 0xa0 && tag <= 0xbf) || tag == 0xd9 || tag == 0xda) {
    std::string t;
    if (!text_after_tag(c, tag, t)) return false;
    file(out.texts, std::move(key), std::move(t));
    return true;
  }
  std::uint64_t n = 0;
  switch (tag) {
    case 0xc0:
      // Nil is stored as empty text, so field_text returns that instead of the fallback, while
      // field_int finds no entry and uses its own.
      file(out.texts, std::move(key), std::string());
      return true;
    case 0xc2:
    case 0xc3:
      file(out.booleans, std::move(key), tag == 0xc3);
      return true;
    case 0xc4:
    case 0xc5:
    case 0xc6: {
      const int width = tag == 0xc4 ? 1 : tag == 0xc5 ? 2 : 4;
      const std::uint8_t* p = nullptr;
      // The length must be read before take() can test it, and that test comes before the vector
      // allocates, so a false length cannot trigger a large allocation.
      if (!c.be(width, n) || !c.take(n, p)) return false;
      file(out.byte_strings, std::move(key), std::vector<std::uint8_t>(p, p + n));
      return true;
    }
    case 0xcc:
    case 0xcd:
    case 0xce:
    case 0xcf: {
      // The tags run in order of size: 0xce - 0xcc is 2, and 1 << 2 gives 4 bytes.
      const int width = 1 << (tag - 0xcc);
      if (!c.be(width, n)) return false;
      // A uint 64 above the signed range keeps its bit pattern.
      file(out.integers, std::move(key), static_cast<std::int64_t>(n));
      return true;
    }
    case 0xd0:
    case 0xd1:
    case 0xd2:
    case 0xd3: {
      const int width = 1 << (tag - 0xd0);
      if (!c.be(width, n)) return false;
      std::int64_t v = 0;
      // Narrowing to the width sent restores the sign: a 16-bit ff fe is read as 65534 and becomes
      // -2.
      if (width == 1) v = static_cast<std::int8_t>(n);
      else if (width == 2) v = static_cast<std::int16_t>(n);
      else if (width == 4) v = static_cast<std::int32_t>(n);
      else v = static_cast<std::int64_t>(n);
      file(out.integers, std::move(key), v);
      return true;
    }
    default:
      break;
  }
  // Lists hold text only; an element of another type fails the whole message.
  if ((tag >= 0x90 && tag <= 0x9f) || tag == 0xdc) {
    if (tag == 0xdc) {
      if (!c.be(2, n)) return false;
    } else {
      n = tag & 0x0fU;
    }
    // Every element takes at least one byte, so the count is bounded by the payload
    // before the list reserves anything.
    std::vector<std::string> list;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string t;
      if (!text(c, t)) return false;
      list.push_back(std::move(t));
    }
    file(out.text_lists, std::move(key), std::move(list));
    return true;
  }
  return false;  // floats, nested maps, str 32, array 32, ext, 0xc1
}

}  // namespace

// `out` is not cleared first, so pass a fresh one for each message.
bool decode_map(const std::uint8_t* payload, std::size_t length, DecodedFields& out) {
  if (payload == nullptr || length == 0) return false;
  Cursor c(payload, length);
  std::uint8_t tag = 0;
  std::uint64_t count = 0;
  if (!c.byte(tag)) return false;
  // The low four bits hold the count: 0x83 announces three entries.
  if (tag >= 0x80 && tag <= 0x8f) {
    count = tag & 0x0fU;
  } else if (tag == 0xde) {
    if (!c.be(2, count)) return false;
  } else {
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string key;
    if (!text(c, key)) return false;
    if (!value(c, std::move(key), out)) return false;
  }
  return true;
}

std::string field_text(const DecodedFields& fields, std::string_view key, std::string_view fallback) {
  const auto it = fields.texts.find(key);
  return it == fields.texts.end() ? std::string(fallback) : it->second;
}

std::int64_t field_int(const DecodedFields& fields, std::string_view key, std::int64_t fallback) {
  const auto it = fields.integers.find(key);
  return it == fields.integers.end() ? fallback : it->second;
}

}  // namespace avrel::plugin::ipc
