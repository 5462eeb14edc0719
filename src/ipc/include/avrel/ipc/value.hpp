#pragma once

// The MessagePack value tree. Every node keeps the exact kind its marker gave it
// (a uint16 is not a uint8), because the record readers decide by kind: a
// uint16 map key is refused where a fixint selects a field, a float never fills
// an integer field. The tree owns copies of every text and byte string.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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

// A node of a Tree (see Tree).
struct TreeNode {
  Kind kind;
  std::int8_t ext_type;
  std::uint32_t count;  // array elements, map entries, or byte length
  std::uint32_t end;    // index one past the last node of this subtree
  union {
    std::uint64_t u;
    std::int64_t i;
    double f64;
    float f32;
    bool b;
    std::uint32_t offset;  // into the source copy, for Str, Bin, Ext
  } v;
};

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
// records where its subtree ends so that siblings are one step apart. The tree
// holds one copy of the bytes it was read from; texts and byte strings are
// offsets into that copy, so nothing points back into the caller's buffer.
class Tree {
 public:
  using Node = TreeNode;

  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;

  // Takes a copy of `data`, which the reader then reads from, and drops any nodes.
  void assign_source(std::span<const std::uint8_t> data);
  std::span<const std::uint8_t> source() const { return {source_.data(), source_size_}; }

  // The copy is followed by this many zero bytes, so a text of the tree may be
  // read eight bytes at a time without running off the end.
  static constexpr std::size_t SOURCE_PADDING = 8;

  bool empty() const { return size_ == 0; }
  ValueRef root() const { return ValueRef(this, 0); }

  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  const Node* nodes() const { return nodes_.get(); }
  std::string_view bytes_at(std::uint32_t offset, std::uint32_t len) const {
    return std::string_view(reinterpret_cast<const char*>(source_.data()) + offset, len);
  }

  // Building around the reader (which fills nodes itself): opens an array or
  // map whose children follow; close it once they are added.
  std::uint32_t open(Kind kind) {
    if (size_ == capacity_) [[unlikely]] {
      grow();
    }
    Node& n = nodes_[size_];
    n = Node{};
    n.kind = kind;
    n.end = size_ + 1;
    return size_++;
  }
  // Closes a container opened at idx: its subtree ends at the current node count.
  void close(std::uint32_t idx, std::uint32_t count) {
    nodes_[idx].count = count;
    nodes_[idx].end = size_;
  }
  // Drops every node from idx on.
  void truncate(std::uint32_t idx) { size_ = idx; }
  std::uint32_t node_count() const { return size_; }

 private:
  void grow();

  friend struct TreeAccess;  // the reader fills nodes in place

  std::vector<std::uint8_t> source_;
  std::size_t source_size_ = 0;
  std::unique_ptr<Node[]> nodes_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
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
// `end` may be one past the last node: a position, never read until a cursor checks it.
inline ValueRef ValueRef::next_sibling() const { return ValueRef(tree_, tree_->node(index_).end); }

// Reads one MessagePack value of the tree's source, starting at `offset`, and
// appends its nodes. `level` is the nesting level the value sits at (the
// outermost value is 1). Returns the offset just after the value, or the
// description of a byte-level fault. Every declared length is checked against
// the bytes left before anything is reserved, so a short input can never make
// the reader allocate more than it holds.
std::expected<std::size_t, std::string> read_value(Tree& tree, std::size_t offset, std::size_t level = 1);

// Reads one value as a new tree (tests and tools).
std::expected<Tree, std::string> parse_value(std::span<const std::uint8_t> data);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool is_utf8(std::string_view bytes);

}  // namespace avrel::ipc
