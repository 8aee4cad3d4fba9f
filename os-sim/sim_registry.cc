/*
 * Keeps the simulated registry as one flat, sorted map from folded path to a shared node; the tree
 * exists only in the path strings. The set-up calls work on the map directly. Open and create find
 * or make a node, check the program's token against it and hand out a handle that holds the node
 * and the rights granted. Later calls go through on_key, which takes the node from the handle, not
 * from the map. So a removed key is marked deleted before it leaves the map, and handles still
 * open to it can tell.
 */
#include "os-sim/sim_shipped_security.h"
#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

// KEY_WOW64_64KEY | KEY_WOW64_32KEY choose a view; they are no access right.
constexpr std::uint32_t view_flags = 0x0300;
// The parts of a descriptor that the security queries can give. Other bits in a caller's request
// are masked off rather than refused.
constexpr std::uint32_t all_information = os::security_information::owner |
                                          os::security_information::group |
                                          os::security_information::dacl;
constexpr std::uint32_t volatile_option = 1;             // REG_OPTION_VOLATILE
constexpr os::Win32Code child_must_be_volatile = 1021;  // ERROR_CHILD_MUST_BE_VOLATILE

// The form in which paths are looked up in the map: case folded and no backslash at the end, so
// "A\B\" and "a\b" name the same key. A path that is empty or only backslashes becomes the empty
// string, which is the root.
std::u16string registry_key(std::u16string_view path) {
  std::u16string key = fold(path);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

using KeyTable = std::map<std::u16string, std::shared_ptr<KeyNode>>;

// Expects a key that registry_key has already normalized; a raw path could miss. Null when there
// is no such key. The returned pointer shares ownership, so the node outlives its removal from the
// map.
std::shared_ptr<KeyNode> find_key(const KeyTable& keys, const std::u16string& key) {
  const auto it = keys.find(key);
  return it == keys.end() ? nullptr : it->second;
}

// Adds the keys along `path` that do not exist yet, from the root on, each
// below the one before, with `security`; the key of the whole path.
std::shared_ptr<KeyNode> add_keys(KeyTable& keys, std::u16string_view path,
                                  const Descriptor& security, bool is_volatile) {
  // Offsets found in the folded key also cut the original path below, so folding must not change
  // the length.
  const std::u16string key = registry_key(path);
  // Each turn takes a longer prefix. For "a\b" the ends are 0, 1 and npos, which give the keys "",
  // "a" and "a\b". The root is therefore created along with the first key.
  for (std::size_t end = 0;; end = key.find(u'\\', end + 1)) {
    std::shared_ptr<KeyNode>& at = keys[key.substr(0, end)];
    // A key that exists already keeps its security, its values and its volatility; only the gaps
    // are filled.
    if (!at) {
      // The node keeps the path in the caller's spelling, which later shows up in the recorded
      // calls; only the map key is folded.
      at = std::make_shared<KeyNode>(KeyNode{.path = std::u16string(path.substr(0, end)),
                                             .security = security, .is_volatile = is_volatile});
    }
    if (end == std::u16string::npos) return at;
  }
}

// Removes the keys `gone` picks; handles still open to them see 1018.
template <typename Picks>
void remove_keys(KeyTable& keys, Picks gone) {
  // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
  for (auto it = keys.begin(); it != keys.end();) {
    if (gone(it->first, *it->second)) {
      // The mark must come before the erase, which drops the map's share of the node and may
      // destroy it. If a handle still holds the node, on_key finds the mark there.
      it->second->deleted = true;
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
}

// The names of the direct subkeys, in the order enumeration gives them.
std::vector<std::u16string> subkeys(const KeyTable& keys, const std::u16string& key) {
  // With "a\b", "a\b\c" and "a\d" in the map, the subkeys of "a" are "b" and "d". The names come
  // back folded, in the order of the map.
  std::vector<std::u16string> names;
  const std::u16string prefix = key.empty() ? key : key + u"\\";
  for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
    // Keys with the same prefix lie next to each other in the sorted map, so the first one without
    // it ends the search.
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    // The root has an empty prefix, which its own entry matches too; a key is not its own subkey.
    if (it->first.size() == prefix.size()) continue;
    const std::u16string rest = it->first.substr(prefix.size());
    // A further backslash means a deeper descendant, which belongs to the list of its own parent.
    if (rest.find(u'\\') == std::u16string::npos) names.push_back(rest);
  }
  return names;
}

// The token is built anew from the machine's state for each check, so a changed account or
// elevation counts from the next open on.
bool grants(const Machine& s, const KeyNode& node, std::uint32_t desired) {
  return check_access(node.security, process_token(s), desired, mapping::key).allowed;
}

// Works only inside a journaled call, because the filter judges the record of the call that is
// running. What the filter is to see must be in that record beforehand. With no filter set,
// nothing is refused.
bool filtered(const std::function<bool(const RecordedCall&)>& filter, Machine& s) {
  return filter && filter(recorded(s));
}

}  // namespace

// ---- Set-up by tests ----

void SimRegistry::put_registry_key(const std::u16string& path) {
  // Keys made here are not volatile, so they survive reboot_registry. A key that exists already is
  // left as it is.
  add_keys(keys_, path, Descriptor::of(shipped::ifeo_key), false);
}

void SimRegistry::put_registry_value(const std::u16string& key, const std::u16string& name,
                                    std::uint32_t type, std::vector<std::uint8_t> bytes) {
  // Creating the key first means that the lookup on the next line cannot come back null. A value
  // of the same name, in whatever case, is replaced together with its type.
  put_registry_key(key);
  find_key(keys_, registry_key(key))->values[fold(name)] = SimRegistryValue{type, std::move(bytes)};
}

// The backslash after the key keeps siblings out: deleting "a\b" also removes "a\b\c" but leaves
// "a\bc" alone.
void SimRegistry::delete_registry_key(const std::u16string& path) {
  const std::u16string key = registry_key(path);
  remove_keys(keys_, [&key](const std::u16string& at, const KeyNode&) {
    return at == key || at.starts_with(key + u"\\");
  });
}

void SimRegistry::reboot_registry() {
  // Each node is judged by its own mark. Subkeys that create_key made below a volatile key carry
  // the mark too, so they go with it.
  remove_keys(keys_, [](const std::u16string&, const KeyNode& node) { return node.is_volatile; });
}

bool SimRegistry::registry_key_exists(const std::u16string& path) const {
  return find_key(keys_, registry_key(path)) != nullptr;
}

std::optional<SimRegistryValue> SimRegistry::registry_value(const std::u16string& key,
                                                           const std::u16string& name) const {
  // A missing key and a missing value give the same empty result; registry_key_exists tells them
  // apart.
  const auto node = find_key(keys_, registry_key(key));
  if (!node) return std::nullopt;
  const auto it = node->values.find(fold(name));
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

std::size_t SimRegistry::registry_value_count(const std::u16string& key) const {
  // Zero stands both for a key without values and for no key at all.
  const auto node = find_key(keys_, registry_key(key));
  return node ? node->values.size() : 0;
}

void SimRegistry::set_registry_key_security(const std::u16string& path,
                                           std::u16string_view sddl) {
  // Makes the key if it is missing, then replaces the descriptor of this key alone. Subkeys that
  // exist keep theirs, and handles already open keep the rights they were granted.
  put_registry_key(path);
  find_key(keys_, registry_key(path))->security = Descriptor::of(sddl);
}

void SimRegistry::set_registry_filter(std::function<bool(const RecordedCall&)> refuses) {
  registry_filter_ = std::move(refuses);
}

std::vector<RecordedCall> SimRegistry::recorded_calls() const {
  std::vector<RecordedCall> calls;
  // The journal is shared by the whole machine. The cast gives null for calls that keep another
  // type of parameters, which are skipped; token calls that use RecordedCall are listed along with
  // the registry's.
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* call = std::any_cast<RecordedCall>(&entry.parameters)) {
      calls.push_back(*call);
      // The result is stored beside the parameters, not in them, so it is copied into the record
      // here.
      calls.back().result = entry.result;
    }
  }
  return calls;
}

// ---- The seam ----

namespace {

// A call on an open key, journaled as `record` under its call. The key is
// checked as Windows checks it before the call runs: a live key (1018 once
// deleted) opened with `needed`; then `body` runs on it.
template <class Body>
auto on_key(Machine& s, const std::function<bool(const RecordedCall&)>& filter,
            const RecordedCall& record, const os::RegistryKey& key, std::uint32_t needed,
            Body body) {
  // The checks run inside the journaled call, so refusals are recorded too. Their order decides
  // which error wins: a bad handle first, then a deleted key, then missing rights or the filter.
  return journaled(s, record.call, record, [&]() -> std::invoke_result_t<Body&, KeyNode&> {
    const auto object = object_as<KeyObj>(s.handles, key);
    if (!object) return std::unexpected(os::error::invalid_handle);
    // Only the handle knows the path, so the record gets it here. This must precede the filter,
    // which may choose by path.
    recorded(s).key = object->node->path;
    if (object->node->deleted) return std::unexpected(os::error::key_deleted);
    // The rights are those fixed when the key was opened; the DACL is not read again. With
    // `needed` 0 the first test passes for every handle.
    if ((object->access & needed) != needed || filtered(filter, s)) {
      return std::unexpected(os::error::access_denied);
    }
    return body(*object->node);
  });
}

}  // namespace

os::Result<os::RegistryKey, os::Win32Code> SimRegistry::open_key(os::RootKey root,
                                                                   std::u16string_view subkey,
                                                                   std::uint32_t options,
                                                                   std::uint32_t access) {
  return open_or_create(Call::reg_open_key, root, subkey, options, access);
}

os::Result<os::RegistryKey, os::Win32Code> SimRegistry::create_key(os::RootKey root,
                                                                     std::u16string_view subkey,
                                                                     std::uint32_t options,
                                                                     std::uint32_t access) {
  return open_or_create(Call::reg_create_key, root, subkey, options, access);
}

os::Result<os::RegistryKey, os::Win32Code> SimRegistry::open_or_create(Call call, os::RootKey root,
                                                                         std::u16string_view subkey,
                                                                         std::uint32_t options,
                                                                         std::uint32_t access) {
  // The record holds the subkey as the caller wrote it, while calls on an open key record the path
  // of the node.
  const RecordedCall record{.call = call, .key = std::u16string(subkey),
                            .root = static_cast<std::uint32_t>(root), .options = options,
                            .access = access};
  return journaled(*state_, call, record, [&]() -> std::expected<os::RegistryKey, os::Win32Code> {
    // Only HKEY_LOCAL_MACHINE is simulated; another root is answered like a bad handle.
    if (root != os::RootKey::local_machine) return std::unexpected(os::error::invalid_handle);
    const std::u16string key = registry_key(subkey);
    // The access asked for, as AccessCheck sees it.
    const std::uint32_t desired = map_generic(access & ~view_flags, mapping::key);
    auto node = find_key(keys_, key);
    if (node) {
      // The options play no part for a key that exists: asking for a volatile key does not make it
      // volatile.
      if (!grants(*state_, *node, desired) || filtered(registry_filter_, *state_)) {
        return std::unexpected(os::error::access_denied);
      }
    } else {
      if (call == Call::reg_open_key) return std::unexpected(os::error::file_not_found);
      // The deepest key that exists must let the caller create subkeys; the
      // new keys inherit its security and belong to the caller.
      std::u16string ancestor = parent_key(key);
      while (!ancestor.empty() && !find_key(keys_, ancestor)) ancestor = parent_key(ancestor);
      // The walk upwards stops at the root at the latest, so this is null only when the root
      // itself is not in the map.
      const auto parent = find_key(keys_, ancestor);
      if (!parent) return std::unexpected(os::error::file_not_found);
      const Token token = process_token(*state_);
      const Descriptor security = descriptor_for_new(nullptr, &parent->security, true, token, mapping::key);
      // Three conditions must hold before anything is added: the parent allows subkeys, the
      // descriptor the new key would get grants the access asked for, and the filter does not
      // object. A refused create leaves the map unchanged.
      if (!grants(*state_, *parent, os::key_access::create_sub_key) ||
          !check_access(security, token, desired, mapping::key).allowed ||
          filtered(registry_filter_, *state_)) {
        return std::unexpected(os::error::access_denied);
      }
      // Every key made here is volatile or none is; a volatile key's
      // subkeys must be volatile too.
      const bool make_volatile = (options & volatile_option) != 0;
      if (parent->is_volatile && !make_volatile) return std::unexpected(child_must_be_volatile);
      // If only "a" exists, creating "a\b\c" adds "a\b" and "a\b\c", both with the security
      // derived from "a".
      node = add_keys(keys_, subkey, security, make_volatile);
    }
    // The handle keeps the mapped rights without the view flags: of 0x20119, 0x20019 remains.
    // on_key compares its `needed` with exactly these bits.
    return add_object(*state_, std::make_shared<KeyObj>(KeyObj{node, desired}));
  });
}

os::Result<os::RegistryValueSize, os::Win32Code> SimRegistry::query_value_size(
    const os::RegistryKey& key, std::u16string_view name) {
  const RecordedCall record{.call = Call::reg_query_value_size, .value_name = std::u16string(name)};
  return on_key(*state_, registry_filter_, record, key, os::key_access::query_value,
                [&](const KeyNode& node) -> std::expected<os::RegistryValueSize, os::Win32Code> {
    // Values are stored under folded names, so the name must be folded for the lookup as well.
    const auto it = node.values.find(fold(name));
    if (it == node.values.end()) return std::unexpected(os::error::file_not_found);
    return os::RegistryValueSize{it->second.type, static_cast<std::uint32_t>(it->second.bytes.size())};
  });
}

os::Result<os::RegistryValueData, os::Win32Code> SimRegistry::query_value(
    const os::RegistryKey& key, std::u16string_view name, std::uint32_t buffer_size) {
  const RecordedCall record{.call = Call::reg_query_value, .value_name = std::u16string(name),
                            .size = buffer_size};
  return on_key(*state_, registry_filter_, record, key, os::key_access::query_value,
                [&](const KeyNode& node) -> std::expected<os::RegistryValueData, os::Win32Code> {
    const auto it = node.values.find(fold(name));
    if (it == node.values.end()) return std::unexpected(os::error::file_not_found);
    const std::vector<std::uint8_t>& bytes = it->second.bytes;
    // Nothing is delivered in part. A value of 4 bytes fails with a buffer of 3; with a buffer of
    // 8 it gives size 4 and four zeros after the data.
    if (bytes.size() > buffer_size) return std::unexpected(os::error::more_data);
    // The whole buffer as Windows leaves it: the data, then zeros.
    os::RegistryValueData data{it->second.type, static_cast<std::uint32_t>(bytes.size()), bytes};
    data.buffer.resize(buffer_size, 0);
    return data;
  });
}

os::Result<void, os::Win32Code> SimRegistry::set_value(const os::RegistryKey& key, std::u16string_view name,
                                    std::uint32_t type, std::span<const std::uint8_t> data) {
  const RecordedCall record{.call = Call::reg_set_value, .value_name = std::u16string(name),
                            .type = type, .bytes = {data.begin(), data.end()}};
  return on_key(*state_, registry_filter_, record, key, os::key_access::set_value,
                [&](KeyNode& node) -> std::expected<void, os::Win32Code> {
    // Creates the value or replaces it, type included. The bytes are not checked against the type.
    node.values[fold(name)] = SimRegistryValue{type, {data.begin(), data.end()}};
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::delete_value(const os::RegistryKey& key, std::u16string_view name) {
  const RecordedCall record{.call = Call::reg_delete_value, .value_name = std::u16string(name)};
  return on_key(*state_, registry_filter_, record, key, os::key_access::set_value,
                [&](KeyNode& node) -> std::expected<void, os::Win32Code> {
    // Erase returns how many entries it removed, so 0 means that the value did not exist.
    if (node.values.erase(fold(name)) == 0) return std::unexpected(os::error::file_not_found);
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::enum_key(const os::RegistryKey& key, std::uint32_t index,
                                   std::uint32_t name_units) {
  const RecordedCall record{.call = Call::reg_enum_key, .size = name_units, .index = index};
  return on_key(*state_, registry_filter_, record, key, os::key_access::enumerate_sub_keys,
                [&](const KeyNode& node) -> std::expected<void, os::Win32Code> {
    // The list is made anew for each call, so deleting a subkey moves the later ones down by one
    // index.
    const auto names = subkeys(keys_, registry_key(node.path));
    // With two subkeys, index 2 ends the enumeration. A caller that counts up from 0 stops on this
    // error.
    if (index >= names.size()) return std::unexpected(os::error::no_more_items);
    // The name and its terminator must fit.
    if (names[index].size() + 1 > name_units) return std::unexpected(os::error::more_data);
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::flush_key(const os::RegistryKey& key) {
  // There is nothing to write out, and no right is needed. A bad handle, a deleted key or the
  // filter still makes the call fail.
  return on_key(*state_, registry_filter_, {.call = Call::reg_flush_key}, key, 0,
                [](const KeyNode&) -> std::expected<void, os::Win32Code> { return {}; });
}

os::Result<std::uint32_t, os::Win32Code> SimRegistry::key_security_size(const os::RegistryKey& key,
                                                    std::uint32_t information) {
  const RecordedCall record{.call = Call::reg_key_security_size, .information = information};
  return on_key(*state_, registry_filter_, record, key, os::access::read_control,
                [&](const KeyNode& node) -> std::expected<std::uint32_t, os::Win32Code> {
    // Encodes with the same mask as key_security, so a buffer of this size is enough there as long
    // as the descriptor stays the same.
    return static_cast<std::uint32_t>(node.security.encode(information & all_information).size());
  });
}

os::Result<std::vector<std::uint8_t>, os::Win32Code> SimRegistry::key_security(
    const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) {
  const RecordedCall record{.call = Call::reg_key_security, .size = buffer_size,
                            .information = information};
  return on_key(*state_, registry_filter_, record, key, os::access::read_control,
                [&](const KeyNode& node) -> std::expected<std::vector<std::uint8_t>, os::Win32Code> {
    auto buffer = node.security.encode(information & all_information);
    // Too small a buffer is insufficient_buffer here, whereas query_value reports more_data.
    if (buffer.size() > buffer_size) return std::unexpected(os::error::insufficient_buffer);
    // The buffer comes back at its full size, padded with zeros, and without the length of the
    // descriptor in it.
    buffer.resize(buffer_size, 0);
    return buffer;
  });
}

}  // namespace nevik::sim
