#pragma once

// The MessagePack value tree. Every node keeps the exact kind its marker gave it
// (a uint16 is not a uint8), because the record readers decide by kind: a
// uint16 map key is refused where a fixint selects a field, a float never fills
// an integer field. The tree owns copies of every text and byte string.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::ipc {

enum class Kind : std::uint8_t {
  Nil,
  Bool,
  U8,  // positive fixint counts here
  U16,
  U32,
  U64,
  I8,  // negative fixint counts here
  I16,
  I32,
  I64,
  F32,
  F64,
  Str,
  Bin,
  Array,
  Map,
  Ext,
};

inline constexpr bool is_unsigned(Kind k) { return k >= Kind::U8 && k <= Kind::U64; }
inline constexpr bool is_signed(Kind k) { return k >= Kind::I8 && k <= Kind::I64; }
inline constexpr bool is_integer(Kind k) { return k >= Kind::U8 && k <= Kind::I64; }
inline constexpr bool is_float(Kind k) { return k == Kind::F32 || k == Kind::F64; }

// The nesting budget of the inbound decoder: the outermost value is level 1 and
// an array, map or extension that would sit at this level is refused.
inline constexpr std::size_t MAX_NESTING_DEPTH = 1024;

class Tree;

// One node of a Tree. Cheap to copy; valid while its Tree lives.
class ValueRef {
 public:
  ValueRef(const Tree* tree, std::uint32_t index) : tree_(tree), index_(index) {}

  Kind kind() const;
  bool is_nil() const { return kind() == Kind::Nil; }

  bool as_bool() const;
  // Integer kinds only. as_unsigned is valid for unsigned kinds, as_signed for signed ones.
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  // F32 and F64 only; an F32 widens exactly.
  double as_double() const;
  float as_float32() const;
  // Str, Bin and Ext payload bytes.
  std::string_view bytes() const;
  std::int8_t ext_type() const;

  // Array: element count; Map: entry count.
  std::uint32_t size() const;
  // Array elements (i < size()).
  ValueRef element(std::uint32_t i) const;

  // Iteration over an array's elements or a map's entries without indexing.
  // For a map, each step yields key then value (use MapCursor).
  ValueRef first_child() const { return ValueRef(tree_, index_ + 1); }
  ValueRef next_sibling() const;

  std::uint32_t index() const { return index_; }
  const Tree* tree() const { return tree_; }

 private:
  const Tree* tree_;
  std::uint32_t index_;
};

// Walks the entries of a map node.
class MapCursor {
 public:
  explicit MapCursor(ValueRef map) : next_(map.first_child()), left_(map.size()) {}
  bool done() const { return left_ == 0; }
  // Valid while !done().
  ValueRef key() const { return next_; }
  ValueRef value() const { return next_.next_sibling(); }
  void advance() {
    next_ = value().next_sibling();
    --left_;
  }

 private:
  ValueRef next_;
  std::uint32_t left_;
};

// Walks the elements of an array node.
class ArrayCursor {
 public:
  explicit ArrayCursor(ValueRef array) : next_(array.first_child()), left_(array.size()) {}
  bool done() const { return left_ == 0; }
  ValueRef value() const { return next_; }
  void advance() {
    next_ = next_.next_sibling();
    --left_;
  }
  std::uint32_t left() const { return left_; }

 private:
  ValueRef next_;
  std::uint32_t left_;
};

// A value tree in pre-order: a container node is followed by its children, and
// records where its subtree ends so that siblings are one step apart.
class Tree {
 public:
  struct Node {
    Kind kind{Kind::Nil};
    std::int8_t ext_type{0};
    std::uint32_t count{0};  // array elements, map entries, or byte length
    std::uint32_t end{0};    // index one past the last node of this subtree
    union {
      std::uint64_t u;
      std::int64_t i;
      double f64;
      float f32;
      bool b;
      std::uint32_t offset;  // into bytes_ for Str, Bin, Ext
    } v{0};
  };

  bool empty() const { return nodes_.empty(); }
  ValueRef root() const { return ValueRef(this, 0); }

  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  std::string_view bytes_at(std::uint32_t offset, std::uint32_t len) const {
    return std::string_view(bytes_).substr(offset, len);
  }

  // Building (used by the reader and by tests).
  std::uint32_t add(Node n) {
    nodes_.push_back(n);
    auto idx = static_cast<std::uint32_t>(nodes_.size() - 1);
    nodes_.back().end = idx + 1;
    return idx;
  }
  std::uint32_t add_bytes(Kind kind, std::string_view data, std::int8_t ext_type = 0);
  // Closes a container opened at idx: its subtree ends at the current node count.
  void close(std::uint32_t idx, std::uint32_t count) {
    nodes_[idx].count = count;
    nodes_[idx].end = static_cast<std::uint32_t>(nodes_.size());
  }
  // Drops every node from idx on (the bytes stay; they are only referenced by offset).
  void truncate(std::uint32_t idx) { nodes_.resize(idx); }
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  void reserve(std::size_t nodes, std::size_t bytes) {
    nodes_.reserve(nodes);
    bytes_.reserve(bytes);
  }

 private:
  std::vector<Node> nodes_;
  std::string bytes_;
};

inline Kind ValueRef::kind() const { return tree_->node(index_).kind; }
inline bool ValueRef::as_bool() const { return tree_->node(index_).v.b; }
inline std::uint64_t ValueRef::as_unsigned() const { return tree_->node(index_).v.u; }
inline std::int64_t ValueRef::as_signed() const { return tree_->node(index_).v.i; }
inline double ValueRef::as_double() const {
  const auto& n = tree_->node(index_);
  return n.kind == Kind::F32 ? static_cast<double>(n.v.f32) : n.v.f64;
}
inline float ValueRef::as_float32() const { return tree_->node(index_).v.f32; }
inline std::string_view ValueRef::bytes() const {
  const auto& n = tree_->node(index_);
  return tree_->bytes_at(n.v.offset, n.count);
}
inline std::int8_t ValueRef::ext_type() const { return tree_->node(index_).ext_type; }
inline std::uint32_t ValueRef::size() const { return tree_->node(index_).count; }
inline ValueRef ValueRef::next_sibling() const { return ValueRef(tree_, tree_->node(index_).end); }

// Reads one MessagePack value from the front of `data` into `tree` (appending).
// `level` is the nesting level the value sits at (the outermost value is 1).
// Returns the number of bytes used, or the description of a byte-level fault.
// Every declared length is checked against the bytes left before anything is
// reserved, so a short input can never make the reader allocate more than it holds.
std::expected<std::size_t, std::string> read_value(std::span<const std::uint8_t> data, Tree& tree,
                                                   std::size_t level = 1);

// Reads one value as a new tree (tests and tools).
std::expected<Tree, std::string> parse_value(std::span<const std::uint8_t> data);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

}  // namespace avrel::ipc
