#include <avrel/ipc/value.hpp>

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace avrel::ipc {

std::uint32_t Tree::add_bytes(Kind kind, std::string_view data, std::int8_t ext_type) {
  Node n;
  n.kind = kind;
  n.ext_type = ext_type;
  n.count = static_cast<std::uint32_t>(data.size());
  n.v.offset = static_cast<std::uint32_t>(bytes_.size());
  bytes_.append(data);
  return add(n);
}

ValueRef ValueRef::element(std::uint32_t i) const {
  ValueRef v = first_child();
  for (std::uint32_t k = 0; k < i; ++k) {
    v = v.next_sibling();
  }
  return v;
}

namespace {

class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, Tree& tree) : data_(data), tree_(tree) {}

  std::expected<void, std::string> value(std::size_t level);
  std::size_t used() const { return pos_; }

 private:
  std::size_t left() const { return data_.size() - pos_; }

  template <class T>
  bool take(T& out) {
    if (left() < sizeof(T)) {
      return false;
    }
    std::memcpy(&out, data_.data() + pos_, sizeof(T));
    if constexpr (sizeof(T) > 1) {
      out = std::byteswap(out);  // MessagePack numbers are big-endian
    }
    pos_ += sizeof(T);
    return true;
  }

  static std::string end_of_data() { return "the data ends inside a value"; }

  std::expected<void, std::string> length_prefixed(Kind kind, std::uint64_t len, std::int8_t ext = 0) {
    if (len > left()) {
      return std::unexpected(
          fmt::format("a declared length of {} bytes exceeds the {} bytes left", len, left()));
    }
    const auto* p = reinterpret_cast<const char*>(data_.data() + pos_);
    tree_.add_bytes(kind, std::string_view(p, static_cast<std::size_t>(len)), ext);
    pos_ += static_cast<std::size_t>(len);
    return {};
  }

  std::expected<void, std::string> ext(std::uint64_t len, std::size_t level) {
    if (level >= MAX_NESTING_DEPTH) {
      return std::unexpected("depth limit exceeded");
    }
    std::int8_t type = 0;
    if (!take(type)) {
      return std::unexpected(end_of_data());
    }
    return length_prefixed(Kind::Ext, len, type);
  }

  std::expected<void, std::string> array(std::uint64_t n, std::size_t level);
  std::expected<void, std::string> map(std::uint64_t n, std::size_t level);

  template <class T>
  std::expected<void, std::string> scalar(Kind kind) {
    T raw{};
    if (!take(raw)) {
      return std::unexpected(end_of_data());
    }
    Tree::Node n;
    n.kind = kind;
    if (kind == Kind::F32) {
      n.v.f32 = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
    } else if (kind == Kind::F64) {
      n.v.f64 = std::bit_cast<double>(static_cast<std::uint64_t>(raw));
    } else if (is_unsigned(kind)) {
      n.v.u = static_cast<std::uint64_t>(raw);
    } else {
      // Reinterpret the big-endian bits as the signed type of the same width.
      using S = std::make_signed_t<T>;
      n.v.i = static_cast<std::int64_t>(std::bit_cast<S>(raw));
    }
    tree_.add(n);
    return {};
  }

  template <class Len>
  std::expected<std::uint64_t, std::string> length() {
    Len len{};
    if (!take(len)) {
      return std::unexpected(end_of_data());
    }
    return static_cast<std::uint64_t>(len);
  }

  std::span<const std::uint8_t> data_;
  Tree& tree_;
  std::size_t pos_ = 0;
};

std::expected<void, std::string> Reader::array(std::uint64_t n, std::size_t level) {
  if (level >= MAX_NESTING_DEPTH) {
    return std::unexpected("depth limit exceeded");
  }
  // Every element takes at least one byte.
  if (n > left()) {
    return std::unexpected(
        fmt::format("an array of {} elements cannot fit in the {} bytes left", n, left()));
  }
  Tree::Node node;
  node.kind = Kind::Array;
  const auto idx = tree_.add(node);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (auto r = value(level + 1); !r) {
      return r;
    }
  }
  tree_.close(idx, static_cast<std::uint32_t>(n));
  return {};
}

std::expected<void, std::string> Reader::map(std::uint64_t n, std::size_t level) {
  if (level >= MAX_NESTING_DEPTH) {
    return std::unexpected("depth limit exceeded");
  }
  // Every entry takes at least two bytes.
  if (n > left() / 2) {
    return std::unexpected(
        fmt::format("a map of {} entries cannot fit in the {} bytes left", n, left()));
  }
  Tree::Node node;
  node.kind = Kind::Map;
  const auto idx = tree_.add(node);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (auto r = value(level + 1); !r) {
      return r;
    }
    if (auto r = value(level + 1); !r) {
      return r;
    }
  }
  tree_.close(idx, static_cast<std::uint32_t>(n));
  return {};
}

std::expected<void, std::string> Reader::value(std::size_t level) {
  std::uint8_t m = 0;
  if (!take(m)) {
    return std::unexpected(left() == 0 && pos_ == 0 ? std::string("the data holds no value")
                                                    : end_of_data());
  }
  Tree::Node n;
  if (m <= 0x7f) {
    n.kind = Kind::U8;
    n.v.u = m;
    tree_.add(n);
    return {};
  }
  if (m >= 0xe0) {
    n.kind = Kind::I8;
    n.v.i = static_cast<std::int8_t>(m);
    tree_.add(n);
    return {};
  }
  if (m >= 0x80 && m <= 0x8f) {
    return map(m & 0x0fu, level);
  }
  if (m >= 0x90 && m <= 0x9f) {
    return array(m & 0x0fu, level);
  }
  if (m >= 0xa0 && m <= 0xbf) {
    return length_prefixed(Kind::Str, m & 0x1fu);
  }
  switch (m) {
    case 0xc0:
      n.kind = Kind::Nil;
      tree_.add(n);
      return {};
    case 0xc2:
    case 0xc3:
      n.kind = Kind::Bool;
      n.v.b = (m == 0xc3);
      tree_.add(n);
      return {};
    case 0xc4:
    case 0xc5:
    case 0xc6: {
      auto len = m == 0xc4 ? length<std::uint8_t>() : m == 0xc5 ? length<std::uint16_t>() : length<std::uint32_t>();
      if (!len) {
        return std::unexpected(len.error());
      }
      return length_prefixed(Kind::Bin, *len);
    }
    case 0xc7:
    case 0xc8:
    case 0xc9: {
      auto len = m == 0xc7 ? length<std::uint8_t>() : m == 0xc8 ? length<std::uint16_t>() : length<std::uint32_t>();
      if (!len) {
        return std::unexpected(len.error());
      }
      return ext(*len, level);
    }
    case 0xca:
      return scalar<std::uint32_t>(Kind::F32);
    case 0xcb:
      return scalar<std::uint64_t>(Kind::F64);
    case 0xcc:
      return scalar<std::uint8_t>(Kind::U8);
    case 0xcd:
      return scalar<std::uint16_t>(Kind::U16);
    case 0xce:
      return scalar<std::uint32_t>(Kind::U32);
    case 0xcf:
      return scalar<std::uint64_t>(Kind::U64);
    case 0xd0:
      return scalar<std::uint8_t>(Kind::I8);
    case 0xd1:
      return scalar<std::uint16_t>(Kind::I16);
    case 0xd2:
      return scalar<std::uint32_t>(Kind::I32);
    case 0xd3:
      return scalar<std::uint64_t>(Kind::I64);
    case 0xd4:
      return ext(1, level);
    case 0xd5:
      return ext(2, level);
    case 0xd6:
      return ext(4, level);
    case 0xd7:
      return ext(8, level);
    case 0xd8:
      return ext(16, level);
    case 0xd9:
    case 0xda:
    case 0xdb: {
      auto len = m == 0xd9 ? length<std::uint8_t>() : m == 0xda ? length<std::uint16_t>() : length<std::uint32_t>();
      if (!len) {
        return std::unexpected(len.error());
      }
      return length_prefixed(Kind::Str, *len);
    }
    case 0xdc:
    case 0xdd: {
      auto len = m == 0xdc ? length<std::uint16_t>() : length<std::uint32_t>();
      if (!len) {
        return std::unexpected(len.error());
      }
      return array(*len, level);
    }
    case 0xde:
    case 0xdf: {
      auto len = m == 0xde ? length<std::uint16_t>() : length<std::uint32_t>();
      if (!len) {
        return std::unexpected(len.error());
      }
      return map(*len, level);
    }
    default:
      return std::unexpected(fmt::format("0x{:02x} is not a MessagePack marker", m));
  }
}

}  // namespace

std::expected<std::size_t, std::string> read_value(std::span<const std::uint8_t> data, Tree& tree,
                                                   std::size_t level) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("the data is larger than 4 GiB");
  }
  Reader reader(data, tree);
  if (auto r = reader.value(level); !r) {
    return std::unexpected(r.error());
  }
  return reader.used();
}

std::expected<Tree, std::string> parse_value(std::span<const std::uint8_t> data) {
  Tree tree;
  if (auto r = read_value(data, tree); !r) {
    return std::unexpected(r.error());
  }
  return tree;
}

bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t need = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((c & 0xe0) == 0xc0) {
      need = 1, cp = c & 0x1fu, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      need = 2, cp = c & 0x0fu, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      need = 3, cp = c & 0x07u, min = 0x10000;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= need) {
      return false;
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if ((p[k] & 0xc0) != 0x80) {
        return false;
      }
      cp = (cp << 6) | (p[k] & 0x3fu);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    p += need + 1;
  }
  return true;
}

}  // namespace avrel::ipc
