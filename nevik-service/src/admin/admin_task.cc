#include "admin/admin_task.h"

#include <cstdint>

#include "taskmgr/recovery_record.h"
#include "text/lower_case.h"
#include "text/utf.h"

namespace nevik::admin {

namespace {

using diagnostics::NativeCode;

constexpr NativeCode invalid_data = 13;
constexpr NativeCode access_denied = 5;
constexpr std::uint32_t sid_buffer_bytes = 256;
constexpr std::uint32_t domain_buffer_units = 256;

std::unexpected<NativeCode> failed(os::HResult hr) {
  return std::unexpected(diagnostics::native_code_from_hresult(hr));
}

// A call that succeeded without handing out its object is a failure too,
// never a success to go on from.
template <class Ptr>
std::expected<Ptr, NativeCode> present(std::expected<Ptr, os::HResult> result) {
  if (!result) return failed(result.error());
  if (!*result) return failed(os::hresult::e_pointer);
  return std::move(*result);
}

template <class T>
std::expected<T, NativeCode> value(std::expected<T, os::HResult> result) {
  if (!result) return failed(result.error());
  return std::move(*result);
}

std::expected<std::u16string, NativeCode> user_sid(os::System& system, const os::AccountLookup& found) {
  const auto text = system.identity.sid_bytes_to_string(found.sid);
  if (!text) return std::unexpected(text.error());
  return *text;
}

// The principal's user as a SID string: a canonical account SID as it
// stands, otherwise the user account the name stands for on this machine.
std::expected<std::string, NativeCode> resolve_principal(os::System& system,
                                                         std::u16string_view user) {
  std::string as_text = text::to_utf8(user);
  if (taskmgr::check_account_sid(system, as_text)) return as_text;

  const auto found =
      system.identity.lookup_account_name(u"", user, sid_buffer_bytes, domain_buffer_units);
  if (!found) return std::unexpected(found.error());
  if (found->type == os::sid_type::user) {
    const auto sid = user_sid(system, *found);
    if (!sid) return std::unexpected(sid.error());
    return text::to_utf8(*sid);
  }
  // A bare name that matched the machine's or a domain's own name: try it
  // once as an account of that domain.
  if (found->type == os::sid_type::domain && !found->domain.empty() &&
      user.find(u'@') == std::u16string_view::npos &&
      user.find(u'\\') == std::u16string_view::npos) {
    const std::u16string qualified = found->domain + u"\\" + std::u16string(user);
    const auto again = system.identity.lookup_account_name(u"", qualified, sid_buffer_bytes,
                                                           domain_buffer_units);
    if (!again) return std::unexpected(again.error());
    if (again->type == os::sid_type::user) {
      const auto sid = user_sid(system, *again);
      if (!sid) return std::unexpected(sid.error());
      return text::to_utf8(*sid);
    }
  }
  return std::unexpected(invalid_data);
}

// Everything between the apartment's start and end; every interface it takes
// is released when it returns, before the apartment may be left.
std::expected<void, NativeCode> verify_and_run(os::System& system, std::u16string_view version,
                                               std::string_view account_sid,
                                               std::u16string_view program_path,
                                               std::string_view request) {
  os::TaskScheduler& ts = system.task_scheduler;

  auto service = present(ts.create_task_service(os::clsid_task_scheduler, os::clsctx_inproc_server));
  if (!service) return std::unexpected(service.error());
  if (const os::HResult hr = ts.connect(*service, os::ConnectArguments{}); hr < 0) return failed(hr);

  auto folder = present(ts.get_folder(*service, admin_task_folder));
  if (!folder) return std::unexpected(folder.error());
  auto task = present(ts.get_task(*folder, admin_task_name(version, account_sid)));
  if (!task) return std::unexpected(task.error());

  auto definition = present(ts.definition(*task));
  if (!definition) return std::unexpected(definition.error());
  const auto enabled = value(ts.enabled(*task));
  if (!enabled) return std::unexpected(enabled.error());
  auto principal = present(ts.principal(*definition));
  if (!principal) return std::unexpected(principal.error());
  auto actions = present(ts.actions(*definition));
  if (!actions) return std::unexpected(actions.error());
  const auto user = value(ts.user_id(*principal));
  if (!user) return std::unexpected(user.error());
  const auto logon_type = value(ts.logon_type(*principal));
  if (!logon_type) return std::unexpected(logon_type.error());
  const auto run_level = value(ts.run_level(*principal));
  if (!run_level) return std::unexpected(run_level.error());
  const auto count = value(ts.action_count(*actions));
  if (!count) return std::unexpected(count.error());

  if (*enabled == os::variant_false) return std::unexpected(invalid_data);
  const auto resolved = resolve_principal(system, *user);
  if (!resolved) return std::unexpected(resolved.error());
  if (*resolved != account_sid) return std::unexpected(invalid_data);
  if (*logon_type != os::task_logon::interactive_token) return std::unexpected(invalid_data);
  if (*run_level != os::task_run_level::highest) return std::unexpected(invalid_data);
  if (*count != 1) return std::unexpected(invalid_data);

  auto action = present(ts.action(*actions, 1));
  if (!action) return std::unexpected(action.error());
  auto exec = present(ts.query_exec_action(*action));
  if (!exec) return std::unexpected(exec.error());
  const auto path = value(ts.exec_path(*exec));
  if (!path) return std::unexpected(path.error());
  const auto arguments = value(ts.exec_arguments(*exec));
  if (!arguments) return std::unexpected(arguments.error());
  if (!text::equals_ignoring_ascii_case(*path, program_path)) return std::unexpected(invalid_data);
  if (*arguments != admin_task_arguments) return std::unexpected(invalid_data);

  const auto session =
      system.identity.process_session_id(system.processes.current_process_id());
  if (!session) return std::unexpected(session.error());
  if (*session == 0) return std::unexpected(access_denied);

  const os::TaskRunParameter parameter{os::vt_bstr, text::to_utf16(request)};
  auto running = present(ts.run_ex(*task, parameter, os::task_run_flag::use_session_id,
                                   static_cast<std::int32_t>(*session), u""));
  if (!running) return std::unexpected(running.error());
  return {};
}

}  // namespace

std::u16string admin_task_name(std::u16string_view version, std::string_view account_sid) {
  return u"Nevik." + std::u16string(version) + u"." + text::to_utf16(account_sid);
}

std::expected<void, NativeCode> run_admin_task(os::System& system, std::u16string_view version,
                                              std::string_view account_sid,
                                              std::u16string_view program_path,
                                              std::string_view request) {
  os::TaskScheduler& ts = system.task_scheduler;
  const os::HResult initialised = ts.co_initialize_ex(os::coinit::multithreaded);
  // Another mode already set on this thread: work in that apartment and
  // leave it as it is.
  if (initialised < 0 && initialised != os::hresult::rpc_e_changed_mode) return failed(initialised);
  const bool uninitialise = initialised >= 0;

  std::expected<void, NativeCode> outcome;
  const os::HResult secured = ts.co_initialize_security(
      os::ComSecurity{-1, os::rpc_c_authn_level_pkt_privacy, os::rpc_c_imp_level_impersonate,
                      os::eoac_none});
  if (secured < 0 && secured != os::hresult::rpc_e_too_late) {
    outcome = failed(secured);
  } else {
    outcome = verify_and_run(system, version, account_sid, program_path, request);
  }
  if (uninitialise) ts.co_uninitialize();
  return outcome;
}

}  // namespace nevik::admin
