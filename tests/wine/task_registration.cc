/*
 * Registers and deletes tasks in the Task Scheduler's root folder through its COM interface. Both
 * public functions pass a lambda to one helper, which starts COM, connects to the service, opens
 * the folder, runs the lambda and then takes everything down in reverse. Errors travel as an
 * HRESULT: after a failure the later steps are skipped, yet the cleanup still runs, and the caller
 * gets the first failing code.
 */
#include "task_registration.h"

#include <oleauto.h>
#include <taskschd.h>

#include <initializer_list>

namespace nevik::wine_tests {
namespace {

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}, {2FABA4C7-4DA9-4013-9697-20CC3FD40F85},
// {4C3D624D-FD6B-49A3-B9B7-09CB3CD3F047}: no GUID library is linked.
constexpr GUID clsid_task_scheduler{0x0F87369F, 0xA4E5, 0x4CFC, {0xBD, 0x3E, 0x73, 0xE6, 0x15, 0x45, 0x72, 0xDD}};
constexpr GUID iid_task_service{0x2FABA4C7, 0x4DA9, 0x4013, {0x96, 0x97, 0x20, 0xCC, 0x3F, 0xD4, 0x0F, 0x85}};
constexpr GUID iid_exec_action{0x4C3D624D, 0xFD6B, 0x49A3, {0xB9, 0xB7, 0x09, 0xCB, 0x3C, 0xD3, 0xF0, 0x47}};

// Runs `work` with the Task Scheduler's root folder in an apartment of its own.
template <class Work>
HRESULT with_root_folder(Work work) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Nothing to undo here: a failed CoInitializeEx must not be paired with CoUninitialize. S_FALSE,
  // for a thread already initialised, counts as success and does need the pairing below.
  if (FAILED(initialised)) return initialised;
  ITaskService* service = nullptr;
  ITaskFolder* folder = nullptr;
  HRESULT hr = CoCreateInstance(clsid_task_scheduler, nullptr, CLSCTX_INPROC_SERVER, iid_task_service,
                                reinterpret_cast<void**>(&service));
  // Empty variants make Connect use the local computer and the current user's token.
  VARIANT empty;
  VariantInit(&empty);
  if (SUCCEEDED(hr)) hr = service->Connect(empty, empty, empty, empty);
  BSTR root = SysAllocString(L"\\");
  if (SUCCEEDED(hr)) hr = service->GetFolder(root, &folder);
  if (SUCCEEDED(hr)) hr = work(service, folder);
  SysFreeString(root);
  // The interfaces have to go before CoUninitialize, which may unload the library that implements
  // them. Both are still null if an earlier step failed.
  if (folder != nullptr) folder->Release();
  if (service != nullptr) service->Release();
  CoUninitialize();
  return hr;
}

}  // namespace

HRESULT register_task(const wchar_t* name, const wchar_t* path, const wchar_t* arguments) {
  return with_root_folder([&](ITaskService* service, ITaskFolder* folder) -> HRESULT {
    ITaskDefinition* definition = nullptr;
    HRESULT hr = service->NewTask(0, &definition);
    // Returning directly is fine only here, before any string or further interface is held; later
    // failures must fall through to the releases below.
    if (FAILED(hr)) return hr;
    IActionCollection* actions = nullptr;
    IAction* action = nullptr;
    IExecAction* exec = nullptr;
    IPrincipal* principal = nullptr;
    IRegisteredTask* registered = nullptr;
    BSTR path_text = SysAllocString(path);
    BSTR arguments_text = SysAllocString(arguments);
    BSTR name_text = SysAllocString(name);
    hr = definition->get_Actions(&actions);
    if (SUCCEEDED(hr)) hr = actions->Create(TASK_ACTION_EXEC, &action);
    // The path and arguments belong to IExecAction; Create hands back only the general IAction.
    if (SUCCEEDED(hr)) hr = action->QueryInterface(iid_exec_action, reinterpret_cast<void**>(&exec));
    if (SUCCEEDED(hr)) hr = exec->put_Path(path_text);
    if (SUCCEEDED(hr)) hr = exec->put_Arguments(arguments_text);
    // Wine implements neither setter of the principal; the task is then
    // registered without them.
    if (SUCCEEDED(hr) && SUCCEEDED(definition->get_Principal(&principal))) {
      // These results are dropped on purpose, so a refused setter leaves hr a success and the
      // registration goes ahead.
      principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
      principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);
    }
    // The descriptor the start accepts, whatever Windows would give the
    // task by default (Wine ignores it).
    BSTR sddl_text = SysAllocString(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
    if (SUCCEEDED(hr)) {
      VARIANT empty;
      VariantInit(&empty);
      VARIANT sddl;
      VariantInit(&sddl);
      sddl.vt = VT_BSTR;
      // The variant only borrows the string, which SysFreeString frees below; a VariantClear as
      // well would free it twice.
      sddl.bstrVal = sddl_text;
      // With TASK_CREATE_OR_UPDATE a task that already has this name is replaced, so registering
      // twice succeeds.
      hr = folder->RegisterTaskDefinition(name_text, definition, TASK_CREATE_OR_UPDATE, empty,
                                          empty, TASK_LOGON_INTERACTIVE_TOKEN, sddl, &registered);
    }
    for (IUnknown* held : std::initializer_list<IUnknown*>{registered, principal, exec, action,
                                                           actions, definition}) {
      if (held != nullptr) held->Release();
    }
    SysFreeString(path_text);
    SysFreeString(arguments_text);
    SysFreeString(name_text);
    SysFreeString(sddl_text);
    return hr;
  });
}

HRESULT delete_task(const wchar_t* name) {
  return with_root_folder([&](ITaskService*, ITaskFolder* folder) -> HRESULT {
    BSTR name_text = SysAllocString(name);
    const HRESULT hr = folder->DeleteTask(name_text, 0);
    SysFreeString(name_text);
    return hr;
  });
}

}  // namespace nevik::wine_tests
