#include <avrel/ipc/value.hpp>

#include <bit>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace avrel::ipc {

void Tree::assign_source(std::span<const std::uint8_t> data) {
  source_.clear();
  source_.reserve(data.size() + SOURCE_PADDING);
  source_.assign(data.begin(), data.end());
  source_.insert(source_.end(), SOURCE_PADDING, std::uint8_t{0});
  source_size_ = data.size();
  size_ = 0;
  // Every node takes at least one byte; a snapshot spends about six per node.
  // Pages of the reservation that are never filled are never touched.
  const std::size_t want = data.size() / 4 + 16;
  if (capacity_ < want) {
    nodes_ = std::make_unique_for_overwrite<Node[]>(want);
    capacity_ = static_cast<std::uint32_t>(want);
  }
}

void Tree::grow() {
  const std::uint32_t next = capacity_ < 16 ? 16 : capacity_ * 2;
  auto bigger = std::make_unique_for_overwrite<Node[]>(next);
  if (size_ != 0) {
    std::memcpy(bigger.get(), nodes_.get(), sizeof(Node) * size_);
  }
  nodes_ = std::move(bigger);
  capacity_ = next;
}

// The reader keeps the node cursor in registers and hands it back when done.
struct TreeAccess {
  static Tree::Node* nodes(Tree& t) { return t.nodes_.get(); }
  static std::uint32_t& size(Tree& t) { return t.size_; }
  static std::uint32_t capacity(const Tree& t) { return t.capacity_; }
  static void grow(Tree& t) { t.grow(); }
};

namespace {

constexpr std::string_view kEndOfData = "the data ends inside a value";
constexpr std::string_view kDepth = "depth limit exceeded";

// Reads from the tree's own copy of the bytes. The hot path returns a bool; the
// text of a fault is kept aside and built only when there is one.
class Reader {
 public:
  Reader(Tree& tree, std::size_t offset)
      : tree_(tree),
        data_(tree.source().data()),
        size_(tree.source().size()),
        pos_(offset),
        nodes_(TreeAccess::nodes(tree)),
        count_(TreeAccess::size(tree)),
        capacity_(TreeAccess::capacity(tree)) {}
  ~Reader() { TreeAccess::size(tree_) = count_; }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool value(std::size_t level);
  std::size_t pos() const { return pos_; }
  std::string take_error() { return std::move(error_); }

 private:
  using Node = Tree::Node;

  std::size_t left() const { return size_ - pos_; }

  Node& slot() {
    if (count_ == capacity_) [[unlikely]] {
      grow();
    }
    return nodes_[count_];
  }
  std::uint32_t commit() {
    nodes_[count_].end = count_ + 1;
    return count_++;
  }
  [[gnu::noinline]] void grow() {
    TreeAccess::size(tree_) = count_;
    TreeAccess::grow(tree_);
    nodes_ = TreeAccess::nodes(tree_);
    capacity_ = TreeAccess::capacity(tree_);
  }

  template <class Set>
  bool leaf(Kind kind, Set&& set) {
    Node& n = slot();
    n.kind = kind;
    n.count = 0;
    set(n.v);
    commit();
    return true;
  }

  bool fail(std::string_view text) {
    error_.assign(text);
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool too_long(std::uint64_t len) {
    error_ = fmt::format("a declared length of {} bytes exceeds the {} bytes left", len, left());
    return false;
  }
  [[gnu::cold, gnu::noinline]] bool too_many(std::string_view what, std::string_view unit, std::uint64_t n) {
    error_ = fmt::format("{} of {} {} cannot fit in the {} bytes left", what, n, unit, left());
    return false;
  }

  template <class T>
  bool take(T& out) {
    if (left() < sizeof(T)) [[unlikely]] {
      return fail(kEndOfData);
    }
    std::memcpy(&out, data_ + pos_, sizeof(T));
    if constexpr (sizeof(T) > 1) {
      out = std::byteswap(out);  // MessagePack numbers are big-endian
    }
    pos_ += sizeof(T);
    return true;
  }

  template <class Len>
  bool length(std::uint64_t& out) {
    Len len{};
    if (!take(len)) {
      return false;
    }
    out = len;
    return true;
  }

  bool bytes(Kind kind, std::uint64_t len, std::int8_t ext = 0) {
    if (len > left()) [[unlikely]] {
      return too_long(len);
    }
    Node& n = slot();
    n.kind = kind;
    n.ext_type = ext;
    n.count = static_cast<std::uint32_t>(len);
    n.v.offset = static_cast<std::uint32_t>(pos_);
    commit();
    pos_ += static_cast<std::size_t>(len);
    return true;
  }

  bool ext(std::uint64_t len, std::size_t level) {
    if (level >= MAX_NESTING_DEPTH) {
      return fail(kDepth);
    }
    std::uint8_t type = 0;
    return take(type) && bytes(Kind::Ext, len, static_cast<std::int8_t>(type));
  }

  template <class T>
  bool number(Kind kind) {
    T raw{};
    if (!take(raw)) {
      return false;
    }
    if constexpr (sizeof(T) == 4) {
      if (kind == Kind::F32) {
        return leaf(kind, [&](auto& v) { v.f32 = std::bit_cast<float>(raw); });
      }
    }
    if constexpr (sizeof(T) == 8) {
      if (kind == Kind::F64) {
        return leaf(kind, [&](auto& v) { v.f64 = std::bit_cast<double>(raw); });
      }
    }
    if (is_unsigned(kind)) {
      return leaf(kind, [&](auto& v) { v.u = raw; });
    }
    return leaf(kind, [&](auto& v) { v.i = static_cast<std::int64_t>(std::bit_cast<std::make_signed_t<T>>(raw)); });
  }

  // One element of a container. The forms the plug-in writes most (short
  // texts, float64, fixints) are taken here without a call.
  bool item(std::size_t level) {
    if (pos_ < size_) [[likely]] {
      const std::uint8_t m = data_[pos_];
      if (m >= 0xa0 && m <= 0xbf) {
        ++pos_;
        return bytes(Kind::Str, m & 0x1fu);
      }
      if (m == 0xcb) {
        ++pos_;
        return number<std::uint64_t>(Kind::F64);
      }
      if (m <= 0x7f) {
        ++pos_;
        return leaf(Kind::U8, [&](auto& v) { v.u = m; });
      }
    }
    return value(level);
  }

  bool container(Kind kind, std::uint64_t n, std::size_t level) {
    if (level >= MAX_NESTING_DEPTH) {
      return fail(kDepth);
    }
    const bool is_map = kind == Kind::Map;
    // Every element takes at least one byte, every entry two.
    if (n > (is_map ? left() / 2 : left())) [[unlikely]] {
      return is_map ? too_many("a map", "entries", n) : too_many("an array", "elements", n);
    }
    Node& open = slot();
    open.kind = kind;
    const std::uint32_t idx = commit();
    const std::uint64_t items = is_map ? 2 * n : n;
    for (std::uint64_t i = 0; i < items; ++i) {
      if (!item(level + 1)) {
        return false;
      }
    }
    nodes_[idx].count = static_cast<std::uint32_t>(n);
    nodes_[idx].end = count_;
    return true;
  }

  Tree& tree_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
  Node* nodes_;
  std::uint32_t count_;
  std::uint32_t capacity_;
  std::string error_;
};

bool Reader::value(std::size_t level) {
  if (left() == 0) {
    return fail(pos_ == 0 ? std::string_view("the data holds no value") : kEndOfData);
  }
  const std::uint8_t m = data_[pos_++];
  if (m <= 0x7f) {
    return leaf(Kind::U8, [&](auto& v) { v.u = m; });
  }
  if (m >= 0xe0) {
    return leaf(Kind::I8, [&](auto& v) { v.i = static_cast<std::int8_t>(m); });
  }
  if (m <= 0x8f) {
    return container(Kind::Map, m & 0x0fu, level);
  }
  if (m <= 0x9f) {
    return container(Kind::Array, m & 0x0fu, level);
  }
  if (m <= 0xbf) {
    return bytes(Kind::Str, m & 0x1fu);
  }
  std::uint64_t len = 0;
  switch (m) {
    case 0xc0:
      return leaf(Kind::Nil, [](auto& v) { v.u = 0; });
    case 0xc2:
    case 0xc3:
      return leaf(Kind::Bool, [&](auto& v) { v.b = (m == 0xc3); });
    case 0xc4:
      return length<std::uint8_t>(len) && bytes(Kind::Bin, len);
    case 0xc5:
      return length<std::uint16_t>(len) && bytes(Kind::Bin, len);
    case 0xc6:
      return length<std::uint32_t>(len) && bytes(Kind::Bin, len);
    case 0xc7:
      return length<std::uint8_t>(len) && ext(len, level);
    case 0xc8:
      return length<std::uint16_t>(len) && ext(len, level);
    case 0xc9:
      return length<std::uint32_t>(len) && ext(len, level);
    case 0xca:
      return number<std::uint32_t>(Kind::F32);
    case 0xcb:
      return number<std::uint64_t>(Kind::F64);
    case 0xcc:
      return number<std::uint8_t>(Kind::U8);
    case 0xcd:
      return number<std::uint16_t>(Kind::U16);
    case 0xce:
      return number<std::uint32_t>(Kind::U32);
    case 0xcf:
      return number<std::uint64_t>(Kind::U64);
    case 0xd0:
      return number<std::uint8_t>(Kind::I8);
    case 0xd1:
      return number<std::uint16_t>(Kind::I16);
    case 0xd2:
      return number<std::uint32_t>(Kind::I32);
    case 0xd3:
      return number<std::uint64_t>(Kind::I64);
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
      return length<std::uint8_t>(len) && bytes(Kind::Str, len);
    case 0xda:
      return length<std::uint16_t>(len) && bytes(Kind::Str, len);
    case 0xdb:
      return length<std::uint32_t>(len) && bytes(Kind::Str, len);
    case 0xdc:
      return length<std::uint16_t>(len) && container(Kind::Array, len, level);
    case 0xdd:
      return length<std::uint32_t>(len) && container(Kind::Array, len, level);
    case 0xde:
      return length<std::uint16_t>(len) && container(Kind::Map, len, level);
    case 0xdf:
      return length<std::uint32_t>(len) && container(Kind::Map, len, level);
    default:
      error_ = fmt::format("0x{:02x} is not a MessagePack marker", m);
      return false;
  }
}

}  // namespace

std::expected<std::size_t, std::string> read_value(Tree& tree, std::size_t offset, std::size_t level) {
  if (tree.source().size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("the data is larger than 4 GiB");
  }
  Reader reader(tree, offset);
  if (!reader.value(level)) {
    return std::unexpected(reader.take_error());
  }
  return reader.pos();
}

std::expected<Tree, std::string> parse_value(std::span<const std::uint8_t> data) {
  Tree tree;
  tree.assign_source(data);
  if (auto r = read_value(tree, 0); !r) {
    return std::unexpected(std::move(r.error()));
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
