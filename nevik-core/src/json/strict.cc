/*
 * Parses JSON under stricter rules than the library's own and reads typed values out of the
 * result. parse_strict refuses some texts up front, then lets StrictBuilder assemble the tree from
 * parser events; an event that returns false ends the parse, and the builder keeps the reason. The
 * accessors below it work on finished nodes and report a mismatch as none or null, leaving it to
 * the caller to name the fault.
 */
#include "json/strict.h"

#include <limits>
#include <utility>
#include <vector>

namespace nevik::json {
namespace {

// Builds the Node tree from nlohmann's SAX events while enforcing what the
// library itself lets through: it keeps the last of two equal member names
// and nests without limit. Returning false from an event stops the parse.
class StrictBuilder {
 public:
  explicit StrictBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Node(nullptr)); }
  bool boolean(bool value) { return put(Node(value)); }
  bool number_integer(Node::number_integer_t value) { return put(Node(value)); }
  bool number_unsigned(Node::number_unsigned_t value) { return put(Node(value)); }
  // The node stays a float even for 2.0 or 1e2, which is why the integer readers below refuse such
  // numbers.
  bool number_float(Node::number_float_t value, const Node::string_t&) { return put(Node(value)); }
  bool string(Node::string_t& value) { return put(Node(std::move(value))); }
  // JSON text has no binary values; the SAX interface demands the handler.
  bool binary(Node::binary_t&) { return fail(ParseError::syntax); }

  bool start_object(std::size_t) { return open(Node(Node::value_t::object)); }
  bool start_array(std::size_t) { return open(Node(Node::value_t::array)); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Node::string_t& name) {
    Node& object = *open_.back();
    if (object.find(name) != object.end()) return fail(ParseError::duplicate_member);
    // Creates the member as null and remembers its place; the next value or container event
    // overwrites it.
    pending_member_ = &object[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return fail(ParseError::syntax);
  }

  // The syntax fallback covers a parse that failed without any event recording a reason.
  ParseError error() const { return error_.value_or(ParseError::syntax); }
  Node take_root() { return std::move(root_); }

 private:
  // Places a value where the parser stands and returns where it went.
  Node* place(Node&& value) {
    // Nothing is open, so this value is the document's root, be it a scalar or a container.
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Node& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_member_ = std::move(value);
    return pending_member_;
  }

  bool put(Node&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Node&& container) {
    // Counts the containers already open: with a limit of 2, [[1]] passes and the third bracket of
    // [[[1]]] fails. Scalars are not counted.
    if (open_.size() >= max_depth_) return fail(ParseError::too_deep);
    // The parent cannot grow while this child is open, so the pointer holds.
    open_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool fail(ParseError error) {
    // The first reason is kept, so a later report cannot replace it.
    if (!error_) error_ = error;
    return false;
  }

  std::size_t max_depth_;
  Node root_;
  // The path from the root to the innermost open container. The pointers lead into root_, so the
  // builder must not be copied or moved during a parse.
  std::vector<Node*> open_;
  // Set by key() and used up by the value that follows. One pointer is enough for nested objects,
  // since each member's value is placed before the next key arrives.
  Node* pending_member_ = nullptr;
  std::optional<ParseError> error_;
};

// The parser stores integers without a minus sign as unsigned. For uint8_t, 255 passes and 256
// gives none; floats match neither branch and are never rounded.
template <class Unsigned>
std::optional<Unsigned> as_unsigned(const Node& node) {
  constexpr auto max = std::numeric_limits<Unsigned>::max();
  if (node.type() == Node::value_t::number_unsigned) {
    const auto value = node.get<Node::number_unsigned_t>();
    if (value <= max) return static_cast<Unsigned>(value);
  } else if (node.type() == Node::value_t::number_integer) {
    // Only "-0" lands here with a value in range.
    const auto value = node.get<Node::number_integer_t>();
    if (value >= 0 && static_cast<Node::number_unsigned_t>(value) <= max) {
      return static_cast<Unsigned>(value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<Node, ParseError> parse_strict(std::string_view text, std::size_t max_depth) {
  // nlohmann skips a byte-order mark silently and stops reading at a NUL
  // byte, so both must be refused before it sees the text.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(ParseError::byte_order_mark);
  if (text.find('\0') != std::string_view::npos) return std::unexpected(ParseError::nul_byte);

  StrictBuilder builder(max_depth);
  // Strict mode also refuses anything but white space after the first value, such as "{} {}".
  const bool ok = Node::sax_parse(text.begin(), text.end(), &builder,
                                  nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::unexpected(builder.error());
  return builder.take_root();
}

// The result points into `object` and is valid only while that node lives unchanged. A member
// holding null gives a pointer to a null node, not nullptr.
const Node* member(const Node& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(name));
  return found == object.end() ? nullptr : &*found;
}

// Looks for extra members only: an empty object passes, and absent names go unnoticed.
bool has_only_members(const Node& object, std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) return false;
  for (const auto& [name, value] : object.items()) {
    bool known = false;
    for (const std::string_view candidate : allowed) known = known || candidate == name;
    if (!known) return false;
  }
  return true;
}

std::optional<std::uint32_t> as_u32(const Node& node) { return as_unsigned<std::uint32_t>(node); }

std::optional<std::uint8_t> as_u8(const Node& node) { return as_unsigned<std::uint8_t>(node); }

// Both stored forms matter here: negative numbers arrive signed, the others unsigned. So
// -2147483648 passes by the second branch, and 2147483648 fails in the first.
std::optional<std::int32_t> as_i32(const Node& node) {
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  if (node.type() == Node::value_t::number_unsigned) {
    const auto value = node.get<Node::number_unsigned_t>();
    if (value <= static_cast<Node::number_unsigned_t>(max)) return static_cast<std::int32_t>(value);
  } else if (node.type() == Node::value_t::number_integer) {
    const auto value = node.get<Node::number_integer_t>();
    if (value >= min && value <= max) return static_cast<std::int32_t>(value);
  }
  return std::nullopt;
}

// get_ptr gives null for a node of another type; otherwise the pointer leads to the node's own
// string, without a copy.
const std::string* as_string(const Node& node) { return node.get_ptr<const std::string*>(); }

std::optional<bool> as_bool(const Node& node) {
  if (!node.is_boolean()) return std::nullopt;
  return node.get<bool>();
}

}  // namespace nevik::json
