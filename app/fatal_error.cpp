/*
 * Shows a fatal error in the dialog and writes it to the log, both through the host set by
 * SetFatalErrorHost. Without a host, ReportFatalError does neither. The dialog is modal, so the
 * log entry follows once the user has closed it.
 */
#include "app/fatal_error.h"

#include <atomic>

#include "app/fatal_dialog.h"
#include "app/stack_trace.h"

namespace {

// Not owned. The host must outlive any report, or be reset to null first.
std::atomic<IFatalErrorHost*> g_host{nullptr};

}  // namespace

void SetFatalErrorHost(IFatalErrorHost* host) { g_host = host; }

void ReportFatalError(const wchar_t* message, const wchar_t* details, bool detailsButton, bool logDetails,
                      VornExceptionStackTrace* trace) {
  try {
    IFatalErrorHost* host = g_host.load();
    CStringW shown(details ? details : L"");
    if (trace) shown += trace->GetReport().c_str();
    shown += L"\n";
    // Level 0 suppresses the dialog but not the log.
    if (host && host->GetUserInterfaceLevel() != 0) {
      HWND owner = host->GetMainWindow();
      CFatalErrorDialog dialog(owner ? CWnd::FromHandle(owner) : nullptr, MB_ICONEXCLAMATION);
      dialog.AllowDetailsButton(detailsButton);
      dialog.SetTitle(host->GetTitle());
      dialog.SetMessage(message);
      dialog.SetDetails(shown);
      dialog.DoModal();
    }
    if (host) {
      host->WriteLog(2, CStringW(L"ERROR! ") + (message ? message : L""));
      if (logDetails) host->WriteLog(4098, shown);
    }
  } catch (...) {
    // The last resort when the reporting itself throws: it needs neither host nor dialog class,
    // and replaces a null or empty message.
    MessageBoxW(nullptr, message && *message ? message : L"Unknown fatal error.", L"setup.exe",
                MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  }
}

void ShowErrorDialog(HWND owner, const CStringW& title, ZQInstallerError::IInstallerError& error) {
  CFatalErrorDialog dialog(owner ? CWnd::FromHandle(owner) : nullptr, MB_ICONEXCLAMATION);
  dialog.SetTitle(title);
  dialog.SetMessage(error.GetDescription());
  dialog.SetDetails(error.GetReport());
  dialog.DoModal();
}
