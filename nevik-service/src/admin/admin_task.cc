#include "admin/admin_task.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "base/try.h"
#include "taskmgr/account_check.h"
#include "text/lower_case.h"
#include "text/path.h"
#include "text/utf.h"
#include "util/path_trust.h"

namespace nevik::admin {

namespace {

using diagnostics::NativeCode;
using os::error::invalid_data;

constexpr std::uint32_t sid_buffer_bytes = 256;
constexpr std::uint32_t domain_buffer_units = 256;

// The parts of the task's descriptor that decide who may change it.
constexpr std::uint32_t descriptor_parts =
    os::security_information::owner | os::security_information::dacl;

// A call that succeeded without handing out its object is a failure too,
// never a success to go on from.
template <class Ptr>
std::expected<Ptr, NativeCode> present(std::expected<Ptr, os::HResult> result) {
  auto object = NEVIK_TRY_MAP(std::move(result), diagnostics::native_code_from_hresult);
  if (!object) {
    return std::unexpected(diagnostics::native_code_from_hresult(os::hresult::e_pointer));
  }
  return object;
}

template <class T>
std::expected<T, NativeCode> value(std::expected<T, os::HResult> result) {
  return NEVIK_TRY_MAP(std::move(result), diagnostics::native_code_from_hresult);
}

// The principal's user as a SID string: a canonical account SID as it
// stands, otherwise the user account the name stands for on this machine.
std::expected<std::string, NativeCode> resolve_principal(os::System& system,
                                                         std::u16string_view user) {
  std::string as_text = text::to_utf8(user);
  if (taskmgr::check_account_sid(system, as_text)) return as_text;

  const auto found = NEVIK_TRY(
      system.identity.lookup_account_name(u"", user, sid_buffer_bytes, domain_buffer_units));
  if (found.type == os::sid_type::user) {
    return text::to_utf8(NEVIK_TRY(system.identity.sid_bytes_to_string(found.sid)));
  }
  // A bare name that matched the machine's or a domain's own name: try it
  // once as an account of that domain.
  if (found.type == os::sid_type::domain && !found.domain.empty() &&
      user.find(u'@') == std::u16string_view::npos &&
      user.find(u'\\') == std::u16string_view::npos) {
    const std::u16string qualified = found.domain + u"\\" + std::u16string(user);
    const auto again = NEVIK_TRY(system.identity.lookup_account_name(
        u"", qualified, sid_buffer_bytes, domain_buffer_units));
    if (again.type == os::sid_type::user) {
      return text::to_utf8(NEVIK_TRY(system.identity.sid_bytes_to_string(again.sid)));
    }
  }
  return std::unexpected(invalid_data);
}

// ---- The task's descriptor string ----

struct Letters {
  std::u16string_view letters;
  std::uint32_t value;
};

// The access right letters of the descriptor strings. A task's rights are
// the file rights, but the letters of every object type are read, so a
// right is never missed for the way it was written.
constexpr Letters right_letters[] = {
    {u"GA", 0x10000000}, {u"GR", 0x80000000}, {u"GW", 0x40000000}, {u"GX", 0x20000000},
    {u"RC", 0x00020000}, {u"SD", 0x00010000}, {u"WD", 0x00040000}, {u"WO", 0x00080000},
    {u"CC", 0x00000001}, {u"DC", 0x00000002}, {u"LC", 0x00000004}, {u"SW", 0x00000008},
    {u"RP", 0x00000010}, {u"WP", 0x00000020}, {u"DT", 0x00000040}, {u"LO", 0x00000080},
    {u"CR", 0x00000100}, {u"FA", 0x001F01FF}, {u"FR", 0x00120089}, {u"FW", 0x00120116},
    {u"FX", 0x001200A0}, {u"KA", 0x000F003F}, {u"KR", 0x00020019}, {u"KW", 0x00020006},
    {u"KX", 0x00020019}, {u"NW", 0x00000001}, {u"NR", 0x00000002}, {u"NX", 0x00000004},
};

constexpr Letters ace_flag_letters[] = {
    {u"OI", os::ace_flag::object_inherit},       {u"CI", os::ace_flag::container_inherit},
    {u"NP", os::ace_flag::no_propagate_inherit}, {u"IO", os::ace_flag::inherit_only},
    {u"ID", os::ace_flag::inherited},            {u"SA", 0x40},
    {u"FA", 0x80},
};

bool take(std::u16string_view& text, std::u16string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A run of two-letter codes, none of them unknown.
std::optional<std::uint32_t> letters_value(std::u16string_view text,
                                           std::span<const Letters> table) {
  std::uint32_t all = 0;
  while (!text.empty()) {
    const auto code = std::ranges::find_if(
        table, [&](const Letters& entry) { return text.starts_with(entry.letters); });
    if (code == table.end()) return std::nullopt;
    all |= code->value;
    text.remove_prefix(2);
  }
  return all;
}

// A mask as "0x" and at most eight hexadecimal digits, the form Windows
// writes, or as right letters. Any other number is not read, so that none
// is read in the wrong base.
std::optional<std::uint32_t> rights_value(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  if (!take(text, u"0x") && !take(text, u"0X")) return letters_value(text, right_letters);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t mask = 0;
  for (const char16_t c : text) {
    const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
    if (digit < 0) return std::nullopt;
    mask = mask << 4 | static_cast<std::uint32_t>(digit);
  }
  return mask;
}

// A SID at the start of `text`, taken off it: "S-" with digits and dashes,
// or a two-letter alias. SYSTEM and Administrators come back as their SID
// strings; any other alias stays as it is, which no trusted SID equals.
std::optional<std::u16string> take_sid(std::u16string_view& text) {
  std::size_t length = 0;
  if (text.starts_with(u"S-")) {
    length = 2;
    while (length < text.size() && ((text[length] >= u'0' && text[length] <= u'9') ||
                                    text[length] == u'-')) {
      ++length;
    }
  } else if (text.size() >= 2 && text[0] >= u'A' && text[0] <= u'Z' && text[1] >= u'A' &&
             text[1] <= u'Z') {
    length = 2;
  } else {
    return std::nullopt;
  }
  const std::u16string_view sid = text.substr(0, length);
  text.remove_prefix(length);
  if (sid == u"SY") return u"S-1-5-18";
  if (sid == u"BA") return u"S-1-5-32-544";
  return std::u16string(sid);
}

// One entry "type;flags;rights;object;inherited object;trustee" of the DACL
// holds no right for anyone but SYSTEM, Administrators and TrustedInstaller
// to write, delete or change the task (util::write_rights), judged as the
// installation inspection judges an ACE. Only allowing and denying entries
// are read; any other is not trusted.
bool ace_is_trusted(std::u16string_view ace) {
  std::u16string_view fields[6];
  for (std::size_t index = 0; index < 6; ++index) {
    const std::size_t end = ace.find(u';');
    if ((end == std::u16string_view::npos) != (index == 5)) return false;
    fields[index] = ace.substr(0, end);
    ace.remove_prefix(end == std::u16string_view::npos ? ace.size() : end + 1);
  }
  std::uint8_t type = 0;
  if (fields[0] == u"A") {
    type = os::ace_type::access_allowed;
  } else if (fields[0] == u"D") {
    type = os::ace_type::access_denied;
  } else {
    return false;
  }
  const auto flags = letters_value(fields[1], ace_flag_letters);
  const auto mask = rights_value(fields[2]);
  std::u16string_view trustee_text = fields[5];
  const auto trustee = take_sid(trustee_text);
  if (!flags || !mask || !fields[3].empty() || !fields[4].empty() || !trustee ||
      !trustee_text.empty()) {
    return false;
  }
  switch (util::judge_ace(type, static_cast<std::uint8_t>(*flags), *mask)) {
    case util::AceVerdict::skip:
    case util::AceVerdict::pass:
      return true;
    case util::AceVerdict::refuse:
      return false;
    case util::AceVerdict::check_trustee:
      return util::is_trusted_principal(*trustee);
  }
  return false;
}

// The program's current directory: none given (Windows then starts it in
// the system folder) or the runtime directory that holds it, never a
// folder someone else may write.
bool is_runtime_directory_or_none(std::u16string_view working_directory,
                                  std::u16string_view program_path) {
  if (working_directory.empty()) return true;
  const auto runtime_directory = text::parent_folder(program_path);
  return runtime_directory &&
         text::equals_ignoring_ascii_case(working_directory, *runtime_directory);
}

// Everything between the apartment's start and end; every interface it takes
// is released when it returns, before the apartment may be left.
std::expected<void, NativeCode> verify_and_run(os::System& system, std::u16string_view version,
                                               std::string_view account_sid,
                                               std::u16string_view program_path,
                                               std::string_view request) {
  os::TaskScheduler& ts = system.task_scheduler;

  auto service = NEVIK_TRY(
      present(ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server)));
  NEVIK_TRY_MAP(ts.connect(service, os::ConnectArguments{}),
                diagnostics::native_code_from_hresult);

  auto folder = NEVIK_TRY(present(ts.get_folder(service, admin_task_folder)));
  auto task = NEVIK_TRY(present(ts.get_task(folder, admin_task_name(version, account_sid))));
  // RunEx runs the task as it is stored then, not as it was read here: only
  // a task that nobody else may change stays what was verified, so its
  // descriptor is read before anything of it is.
  const auto descriptor = NEVIK_TRY(value(ts.security_descriptor(task, descriptor_parts)));

  auto definition = NEVIK_TRY(present(ts.definition(task)));
  const auto enabled = NEVIK_TRY(value(ts.enabled(task)));
  auto principal = NEVIK_TRY(present(ts.principal(definition)));
  auto actions = NEVIK_TRY(present(ts.actions(definition)));
  const auto user = NEVIK_TRY(value(ts.user_id(principal)));
  const auto logon_type = NEVIK_TRY(value(ts.logon_type(principal)));
  const auto run_level = NEVIK_TRY(value(ts.run_level(principal)));
  const auto count = NEVIK_TRY(value(ts.action_count(actions)));

  if (!task_descriptor_is_trusted(descriptor)) return std::unexpected(invalid_data);
  if (enabled == os::variant_false) return std::unexpected(invalid_data);
  const auto resolved = NEVIK_TRY(resolve_principal(system, user));
  if (resolved != account_sid) return std::unexpected(invalid_data);
  if (logon_type != os::task_logon::interactive_token) return std::unexpected(invalid_data);
  if (run_level != os::task_run_level::highest) return std::unexpected(invalid_data);
  if (count != 1) return std::unexpected(invalid_data);

  auto action = NEVIK_TRY(present(ts.action(actions, 1)));
  auto exec = NEVIK_TRY(present(ts.query_exec_action(action)));
  const auto path = NEVIK_TRY(value(ts.exec_path(exec)));
  const auto arguments = NEVIK_TRY(value(ts.exec_arguments(exec)));
  const auto directory = NEVIK_TRY(value(ts.exec_working_directory(exec)));
  if (!text::equals_ignoring_ascii_case(path, program_path)) return std::unexpected(invalid_data);
  if (arguments != admin_task_arguments) return std::unexpected(invalid_data);
  if (!is_runtime_directory_or_none(directory, program_path)) return std::unexpected(invalid_data);

  const auto session =
      NEVIK_TRY(system.identity.process_session_id(system.processes.current_process_id()));
  if (session == 0) return std::unexpected(os::error::access_denied);

  const os::TaskRunParameter parameter{os::vt_bstr, text::to_utf16(request)};
  // The running task's interface is only proof that it started.
  (void)NEVIK_TRY(present(ts.run_ex(task, parameter, os::task_run_flag::use_session_id,
                                     static_cast<std::int32_t>(session), u"")));
  return {};
}

}  // namespace

bool task_descriptor_is_trusted(std::u16string_view sddl) {
  if (!take(sddl, u"O:")) return false;
  const auto owner = take_sid(sddl);
  if (!owner || !util::is_trusted_principal(*owner)) return false;
  if (take(sddl, u"G:") && !take_sid(sddl)) return false;
  // No DACL, or a null one (NO_ACCESS_CONTROL), lets everyone do anything.
  if (!take(sddl, u"D:")) return false;
  while (take(sddl, u"P") || take(sddl, u"AI") || take(sddl, u"AR")) {
  }
  while (take(sddl, u"(")) {
    const std::size_t end = sddl.find(u')');
    if (end == std::u16string_view::npos || !ace_is_trusted(sddl.substr(0, end))) return false;
    sddl.remove_prefix(end + 1);
  }
  // An audit list decides nobody's access.
  return sddl.empty() || sddl.starts_with(u"S:");
}

std::u16string admin_task_name(std::u16string_view version, std::string_view account_sid) {
  return u"Nevik." + std::u16string(version) + u"." + text::to_utf16(account_sid);
}

std::expected<void, NativeCode> run_admin_task(os::System& system, std::u16string_view version,
                                              std::string_view account_sid,
                                              std::u16string_view program_path,
                                              std::string_view request) {
  os::TaskScheduler& ts = system.task_scheduler;
  const auto initialised = ts.co_initialize_ex(os::coinit::multithreaded);
  // Another mode already set on this thread: work in that apartment and
  // leave it as it is.
  if (!initialised && initialised.error() != os::hresult::rpc_e_changed_mode) {
    return std::unexpected(diagnostics::native_code_from_hresult(initialised.error()));
  }
  const bool uninitialise = initialised.has_value();

  std::expected<void, NativeCode> outcome;
  const auto secured = ts.co_initialize_security(
      os::ComSecurity{-1, os::rpc_c_authn_level_pkt_privacy, os::rpc_c_imp_level_impersonate,
                      os::eoac_none});
  if (!secured && secured.error() != os::hresult::rpc_e_too_late) {
    outcome = std::unexpected(diagnostics::native_code_from_hresult(secured.error()));
  } else {
    outcome = verify_and_run(system, version, account_sid, program_path, request);
  }
  if (uninitialise) ts.co_uninitialize();
  return outcome;
}

}  // namespace nevik::admin
