#include "os-sim/sim_shipped_security.h"
#include "os-sim/sim_state.h"

namespace nevik::sim {

namespace {

constexpr const os::GenericMapping& key_mapping = mapping::key;
// KEY_WOW64_64KEY | KEY_WOW64_32KEY choose a view; they are no access right.
constexpr std::uint32_t view_flags = 0x0300;
constexpr std::uint32_t all_information = os::security_information::owner |
                                          os::security_information::group |
                                          os::security_information::dacl;
constexpr std::uint32_t volatile_option = 1;             // REG_OPTION_VOLATILE
constexpr os::Win32Code child_must_be_volatile = 1021;  // ERROR_CHILD_MUST_BE_VOLATILE

std::u16string registry_key(std::u16string_view path) {
  std::u16string key = fold(path);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

using KeyTable = std::map<std::u16string, std::shared_ptr<KeyNode>>;

std::shared_ptr<KeyNode> find_key(const KeyTable& keys, const std::u16string& key) {
  const auto it = keys.find(key);
  return it == keys.end() ? nullptr : it->second;
}

std::shared_ptr<KeyNode> add_key(KeyTable& keys, const std::u16string& key, std::u16string path,
                                 Descriptor security) {
  auto node = std::make_shared<KeyNode>();
  node->path = std::move(path);
  node->security = std::move(security);
  keys[key] = node;
  return node;
}

// The names of the direct subkeys, in the order enumeration gives them.
std::vector<std::u16string> subkeys(const KeyTable& keys, const std::u16string& key) {
  std::vector<std::u16string> names;
  const std::u16string prefix = key.empty() ? key : key + u"\\";
  for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.size() == prefix.size()) continue;
    const std::u16string rest = it->first.substr(prefix.size());
    if (rest.find(u'\\') == std::u16string::npos) names.push_back(rest);
  }
  return names;
}

// The access an open or create of a key asks for, as AccessCheck sees it.
std::uint32_t requested(std::uint32_t access) {
  return map_generic(access & ~view_flags, key_mapping);
}

bool grants(const Machine& s, const KeyNode& node, std::uint32_t desired) {
  return check_access(node.security, process_token(s), desired, key_mapping).allowed;
}

bool filtered(const std::function<bool(const RecordedCall&)>& filter, Machine& s,
              std::size_t record) {
  return filter && filter(recorded(s, record));
}

}  // namespace

// ---- Set-up by tests ----

std::u16string SimRegistry::default_key_security() { return shipped::ifeo_key; }

void SimRegistry::put_registry_key(const std::u16string& path) {
  const Descriptor security = Descriptor::of(default_key_security());
  if (!find_key(keys_, u"")) add_key(keys_, u"", u"", security);
  const std::u16string key = registry_key(path);
  std::size_t pos = 0;
  while (pos != std::u16string::npos && !key.empty()) {
    pos = key.find(u'\\', pos + 1);
    const std::u16string part = key.substr(0, pos);
    if (!find_key(keys_, part)) add_key(keys_, part, path.substr(0, pos), security);
  }
}

void SimRegistry::put_registry_value(const std::u16string& key, const std::u16string& name,
                                    std::uint32_t type, std::vector<std::uint8_t> bytes) {
  put_registry_key(key);
  find_key(keys_, registry_key(key))->values[fold(name)] = RegValue{name, type, std::move(bytes)};
}

namespace {
// Removes the keys `gone` picks; handles still open to them see 1018.
template <typename Picks>
void remove_keys(KeyTable& keys, Picks gone) {
  for (auto it = keys.begin(); it != keys.end();) {
    if (gone(it->first, *it->second)) {
      it->second->deleted = true;
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace

void SimRegistry::delete_registry_key(const std::u16string& path) {
  const std::u16string key = registry_key(path);
  remove_keys(keys_, [&key](const std::u16string& at, const KeyNode&) {
    return at == key || at.starts_with(key + u"\\");
  });
}

void SimRegistry::reboot_registry() {
  remove_keys(keys_, [](const std::u16string&, const KeyNode& node) { return node.is_volatile; });
}

bool SimRegistry::registry_key_exists(const std::u16string& path) const {
  return find_key(keys_, registry_key(path)) != nullptr;
}

std::optional<SimRegistryValue> SimRegistry::registry_value(const std::u16string& key,
                                                           const std::u16string& name) const {
  const auto node = find_key(keys_, registry_key(key));
  if (!node) return std::nullopt;
  const auto it = node->values.find(fold(name));
  if (it == node->values.end()) return std::nullopt;
  return SimRegistryValue{it->second.type, it->second.bytes};
}

std::size_t SimRegistry::registry_value_count(const std::u16string& key) const {
  const auto node = find_key(keys_, registry_key(key));
  return node ? node->values.size() : 0;
}

void SimRegistry::set_registry_key_security(const std::u16string& path,
                                           std::u16string_view sddl) {
  put_registry_key(path);
  find_key(keys_, registry_key(path))->security = Descriptor::of(sddl);
}

void SimRegistry::set_registry_filter(std::function<bool(const RecordedCall&)> refuses) {
  registry_filter_ = std::move(refuses);
}

std::vector<RecordedCall> SimRegistry::recorded_calls() const {
  std::vector<RecordedCall> calls;
  for (const JournalEntry& entry : state_->journal.entries()) {
    if (const auto* call = std::any_cast<RecordedCall>(&entry.parameters)) {
      calls.push_back(*call);
      calls.back().result = entry.result;
    }
  }
  return calls;
}

// ---- The seam ----

namespace {

// The key behind a handle, checked as Windows checks it before the call
// runs: a live key (1018 once deleted) opened with `needed`.
std::expected<std::shared_ptr<KeyNode>, os::Win32Code> usable_key(
    Machine& s, const std::function<bool(const RecordedCall&)>& filter, const os::RegistryKey& key,
                                                                  std::size_t record,
                                                                  std::uint32_t needed) {
  const auto object = object_as<KeyObj>(s.handles, key);
  if (!object) return std::unexpected(os::error::invalid_handle);
  recorded(s, record).key = object->node->path;
  if (object->node->deleted) return std::unexpected(os::error::key_deleted);
  if ((object->access & needed) != needed) return std::unexpected(os::error::access_denied);
  if (filtered(filter, s, record)) return std::unexpected(os::error::access_denied);
  return object->node;
}

}  // namespace

os::Result<os::RegistryKey, os::Win32Code> SimRegistry::open_key(os::RootKey root,
                                                                   std::u16string_view subkey,
                                                                   std::uint32_t options,
                                                                   std::uint32_t access) {
  return journaled(*state_, Call::reg_open_key, call_arguments(root, subkey, options, access), [&]() -> std::expected<os::RegistryKey, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_open_key);
    RecordedCall& r = recorded(*state_, record);
    r.key = subkey;
    r.root = static_cast<std::uint32_t>(root);
    r.options = options;
    r.access = access;
    const auto failed = [&](os::Win32Code code) {
      return std::unexpected(code);
    };
    if (const auto f = injected(*state_, Call::reg_open_key)) return failed(*f);
    if (root != os::RootKey::local_machine) return failed(os::error::invalid_handle);
    const auto node = find_key(keys_, registry_key(subkey));
    if (!node) return failed(os::error::file_not_found);
    const std::uint32_t desired = requested(access);
    if (!grants(*state_, *node, desired) || filtered(registry_filter_, *state_, record)) {
      return failed(os::error::access_denied);
    }
    auto object = std::make_shared<KeyObj>(KeyObj{node, desired});
    return os::RegistryKey(*state_->sim,
                           add_object(state_->next_handle, state_->handles, std::move(object)));
  });
}

os::Result<os::RegistryKey, os::Win32Code> SimRegistry::create_key(os::RootKey root,
                                                                     std::u16string_view subkey,
                                                                     std::uint32_t options,
                                                                     std::uint32_t access) {
  return journaled(*state_, Call::reg_create_key, call_arguments(root, subkey, options, access), [&]() -> std::expected<os::RegistryKey, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_create_key);
    RecordedCall& r = recorded(*state_, record);
    r.key = subkey;
    r.root = static_cast<std::uint32_t>(root);
    r.options = options;
    r.access = access;
    const auto failed = [&](os::Win32Code code) {
      return std::unexpected(code);
    };
    if (const auto f = injected(*state_, Call::reg_create_key)) return failed(*f);
    if (root != os::RootKey::local_machine) return failed(os::error::invalid_handle);
    const std::u16string key = registry_key(subkey);
    const std::uint32_t desired = requested(access);
    auto node = find_key(keys_, key);
    if (node) {
      if (!grants(*state_, *node, desired) || filtered(registry_filter_, *state_, record)) {
        return failed(os::error::access_denied);
      }
    } else {
      // The deepest key that exists must let the caller create subkeys; the
      // new keys inherit its security and belong to the caller.
      std::u16string ancestor = parent_key(key);
      while (!ancestor.empty() && !find_key(keys_, ancestor)) ancestor = parent_key(ancestor);
      const auto parent = find_key(keys_, ancestor);
      if (!parent) return failed(os::error::file_not_found);
      const Token token = process_token(*state_);
      const Descriptor security = descriptor_for_new(nullptr, &parent->security, true, token, key_mapping);
      if (!grants(*state_, *parent, os::key_access::create_sub_key) ||
          !check_access(security, token, desired, key_mapping).allowed ||
          filtered(registry_filter_, *state_, record)) {
        return failed(os::error::access_denied);
      }
      // Every key made here is volatile or none is; a volatile key's
      // subkeys must be volatile too.
      const bool make_volatile = (options & volatile_option) != 0;
      if (parent->is_volatile && !make_volatile) return failed(child_must_be_volatile);
      const std::u16string path(subkey);
      std::size_t pos = ancestor.size();
      while (pos != std::u16string::npos) {
        pos = key.find(u'\\', pos + 1);
        const std::u16string part = key.substr(0, pos);
        node = add_key(keys_, part, path.substr(0, pos), security);
        node->is_volatile = make_volatile;
      }
    }
    auto object = std::make_shared<KeyObj>(KeyObj{node, desired});
    return os::RegistryKey(*state_->sim,
                           add_object(state_->next_handle, state_->handles, std::move(object)));
  });
}

os::Result<os::RegistryValueSize, os::Win32Code> SimRegistry::query_value_size(
    const os::RegistryKey& key, std::u16string_view name) {
  return journaled(*state_, Call::reg_query_value_size, call_arguments(key, name), [&]() -> std::expected<os::RegistryValueSize, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_query_value_size);
    recorded(*state_, record).value_name = name;
    using Result = std::expected<os::RegistryValueSize, os::Win32Code>;
    const auto failed = [&](os::Win32Code code) {
      return std::unexpected(code);
    };
    if (const auto f = injected(*state_, Call::reg_query_value_size)) return failed(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::key_access::query_value);
    if (!node) return failed(node.error());
    const auto it = (*node)->values.find(fold(name));
    if (it == (*node)->values.end()) return failed(os::error::file_not_found);
    return Result(os::RegistryValueSize{it->second.type,
                                     static_cast<std::uint32_t>(it->second.bytes.size())});
  });
}

os::Result<os::RegistryValueData, os::Win32Code> SimRegistry::query_value(
    const os::RegistryKey& key, std::u16string_view name, std::uint32_t buffer_size) {
  return journaled(*state_, Call::reg_query_value, call_arguments(key, name, buffer_size), [&]() -> std::expected<os::RegistryValueData, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_query_value);
    recorded(*state_, record).value_name = name;
    recorded(*state_, record).size = buffer_size;
    using Result = std::expected<os::RegistryValueData, os::Win32Code>;
    const auto failed = [&](os::Win32Code code) {
      return std::unexpected(code);
    };
    if (const auto f = injected(*state_, Call::reg_query_value)) return failed(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::key_access::query_value);
    if (!node) return failed(node.error());
    const auto it = (*node)->values.find(fold(name));
    if (it == (*node)->values.end()) return failed(os::error::file_not_found);
    const std::vector<std::uint8_t>& bytes = it->second.bytes;
    if (bytes.size() > buffer_size) return failed(os::error::more_data);
    os::RegistryValueData data;
    data.type = it->second.type;
    data.size = static_cast<std::uint32_t>(bytes.size());
    data.buffer.assign(buffer_size, 0);
    std::copy(bytes.begin(), bytes.end(), data.buffer.begin());
    return Result(std::move(data));
  });
}

os::Result<void, os::Win32Code> SimRegistry::set_value(const os::RegistryKey& key, std::u16string_view name,
                                    std::uint32_t type, std::span<const std::uint8_t> data) {
  return journaled(*state_, Call::reg_set_value, call_arguments(key, name, type, data), [&]() -> std::expected<void, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_set_value);
    RecordedCall& r = recorded(*state_, record);
    r.value_name = name;
    r.type = type;
    r.bytes.assign(data.begin(), data.end());
    if (const auto f = injected(*state_, Call::reg_set_value)) return std::unexpected(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::key_access::set_value);
    if (!node) return std::unexpected(node.error());
    (*node)->values[fold(name)] =
        RegValue{std::u16string(name), type, std::vector<std::uint8_t>(data.begin(), data.end())};
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::delete_value(const os::RegistryKey& key, std::u16string_view name) {
  return journaled(*state_, Call::reg_delete_value, call_arguments(key, name), [&]() -> std::expected<void, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_delete_value);
    recorded(*state_, record).value_name = name;
    if (const auto f = injected(*state_, Call::reg_delete_value)) return std::unexpected(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::key_access::set_value);
    if (!node) return std::unexpected(node.error());
    if ((*node)->values.erase(fold(name)) == 0)
      return std::unexpected(os::error::file_not_found);
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::enum_key(const os::RegistryKey& key, std::uint32_t index,
                                   std::uint32_t name_units) {
  return journaled(*state_, Call::reg_enum_key, call_arguments(key, index, name_units), [&]() -> std::expected<void, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_enum_key);
    recorded(*state_, record).index = index;
    recorded(*state_, record).size = name_units;
    if (const auto f = injected(*state_, Call::reg_enum_key)) return std::unexpected(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::key_access::enumerate_sub_keys);
    if (!node) return std::unexpected(node.error());
    const auto names = subkeys(keys_, registry_key((*node)->path));
    if (index >= names.size()) return std::unexpected(os::error::no_more_items);
    // The name and its terminator must fit.
    if (names[index].size() + 1 > name_units) return std::unexpected(os::error::more_data);
    return {};
  });
}

os::Result<void, os::Win32Code> SimRegistry::flush_key(const os::RegistryKey& key) {
  return journaled(*state_, Call::reg_flush_key, call_arguments(key), [&]() -> std::expected<void, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_flush_key);
    if (const auto f = injected(*state_, Call::reg_flush_key)) return std::unexpected(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, 0);
    if (!node) return std::unexpected(node.error());
    return {};
  });
}

os::Result<std::uint32_t, os::Win32Code> SimRegistry::key_security_size(const os::RegistryKey& key,
                                                    std::uint32_t information) {
  return journaled(*state_, Call::reg_key_security_size, call_arguments(key, information), [&]() -> std::expected<std::uint32_t, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_key_security_size);
    recorded(*state_, record).information = information;
    if (const auto f = injected(*state_, Call::reg_key_security_size)) return std::unexpected(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::access::read_control);
    if (!node) return std::unexpected(node.error());
    const auto size = (*node)->security.encode(information & all_information).size();
    return static_cast<std::uint32_t>(size);
  });
}

os::Result<std::vector<std::uint8_t>, os::Win32Code> SimRegistry::key_security(
    const os::RegistryKey& key, std::uint32_t information, std::uint32_t buffer_size) {
  return journaled(*state_, Call::reg_key_security, call_arguments(key, information, buffer_size), [&]() -> std::expected<std::vector<std::uint8_t>, os::Win32Code> {
    const std::size_t record = record_call(*state_, Call::reg_key_security);
    recorded(*state_, record).information = information;
    recorded(*state_, record).size = buffer_size;
    using Bytes = std::vector<std::uint8_t>;
    const auto failed = [&](os::Win32Code code) {
      return std::unexpected(code);
    };
    if (const auto f = injected(*state_, Call::reg_key_security)) return failed(*f);
    const auto node = usable_key(*state_, registry_filter_, key, record, os::access::read_control);
    if (!node) return failed(node.error());
    const Bytes encoded = (*node)->security.encode(information & all_information);
    if (encoded.size() > buffer_size) return failed(os::error::insufficient_buffer);
    Bytes buffer(buffer_size, 0);
    std::copy(encoded.begin(), encoded.end(), buffer.begin());
    return std::expected<Bytes, os::Win32Code>(std::move(buffer));
  });
}

}  // namespace nevik::sim
