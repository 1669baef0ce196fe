/*
 * Runs a function and turns an escaping exception into a message, details and an exit code, then
 * reports them through ReportFatalError. RunThreadStart wraps RunInCatchLayer and passes on either
 * the mapped code or the body's result. Processor faults come by another route, as a record given
 * to ReportUnhandledException, but share DescribeStructuredException with the catch layer, so both
 * give the same texts and code.
 */
#include "app/catch_layer.h"

#include <exception>
#include <new>

#include "app/fatal_error.h"
#include "app/seh.h"
#include "app/stack_trace.h"
#include "toolbox/app_errors.h"
#include "toolbox/system_errors.h"

namespace {

// Must equal the default of CaughtError::details: RunInCatchLayer compares the two to tell whether
// a handler supplied details.
const wchar_t kNoDetails[] = L"No details available";

// The texts loaded for 5007 and 5008 serve as format strings, so they need one and two %s, as
// their fallbacks have.
CStringW Formatted(UINT id, const wchar_t* fallback) {
  CStringW text = LoadProgramString(id);
  return text.IsEmpty() ? CStringW(fallback) : text;
}

// The message, the details with the stack-trace report, and the code.
void DescribeStructuredException(SEH_Exception& error, CaughtError& caught) {
  wchar_t text[257] = {};
  DWORD size = 256;
  error.GetMessage(text, size);
  caught.message = text;
  VornExceptionStackTrace trace;
  trace.Generate(error.GetExceptionPointers());
  caught.details.Format(L"Structured Exception number 0x%X", error.GetCode());
  caught.details += L"\r\n\r\nException Report:\r\n";
  caught.details += trace.GetReport().c_str();
  // An access violation, 0xC0000005, gives the exit code -1073741819.
  caught.exitCode = static_cast<int>(error.GetCode());
}

}  // namespace

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers) {
  if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_EXECUTE_HANDLER;
  SEH_Exception error(pointers->ExceptionRecord->ExceptionCode, pointers);
  CaughtError caught;
  DescribeStructuredException(error, caught);
  ReportFatalError(caught.message, caught.details, true, true);
  return EXCEPTION_EXECUTE_HANDLER;
}

bool RunInCatchLayer(const std::function<void()>& body, CaughtError& caught, int unknownExitCode) {
  // Set only after the body returns; the exit code can't tell, since a caught error may also map
  // to 0.
  bool finished = false;
  bool fromInner = false;
  try {
    try {
      body();
      finished = true;
    } catch (ZQInstallerError::UserInstallerError& error) {
      caught.message = error.GetDescription();
      caught.details = error.GetReport();
      caught.exitCode = -error.GetErrorCode();
      fromInner = true;
    }
  } catch (WindowsError& error) {
    caught.message = Formatted(5012, L"Fatal Error. Unhandled Windows Error.");
    CharPtrZarithString text;
    error.GetMessageText(text);
    caught.details.Format(L"Windows Error %d: %s", static_cast<int>(error.GetErrorCode()), text.c_str());
    caught.exitCode = static_cast<int>(error.GetErrorCode());
  } catch (MsiInstallerError& error) {
    caught.message = Formatted(5011, L"Fatal Error. Unhandled MSI Error.");
    CharPtrZarithString text;
    error.GetMessageText(text);
    caught.details.Format(L"MsiError %d: %s", error.GetErrorCode(), text.c_str());
    caught.exitCode = error.GetErrorCode();
  } catch (ZQInstallerError::VornInstallerError& error) {
    caught.message = error.GetDescription();
    caught.details = error.GetReport();
    caught.exitCode = -error.GetErrorCode();
  } catch (DelayLoadException& error) {
    const CStringW library = error.GetLibraryName();
    if (error.GetCode() == kDelayLoadModuleNotFound)
      caught.message.Format(Formatted(5007, L"Unable to find required dll %s.").GetString(), library.GetString());
    else
      caught.message.Format(Formatted(5008, L"Unable to load procedure %s from module %s.").GetString(), L"<Unknown>",
                            library.GetString());
    // The low word of 0xC06D007E is 126 and that of 0xC06D007F is 127, the matching system error
    // codes.
    caught.exitCode = static_cast<int>(error.GetCode() & 0xFFFF);
  } catch (SEH_Exception& error) {
    DescribeStructuredException(error, caught);
  } catch (std::bad_alloc&) {
    // This handler must stand before the one for std::exception, the base of bad_alloc, which
    // would give -1 in place of 8.
    wchar_t text[257] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_NOT_ENOUGH_MEMORY, 0,
                   text, 256, nullptr);
    caught.message = text;
    caught.exitCode = ERROR_NOT_ENOUGH_MEMORY;
  } catch (std::exception& error) {
    // The buffer is zeroed and its last element is kept from the call, so even a text too long for
    // it ends in a null.
    wchar_t text[1024] = {};
    MultiByteToWideChar(CP_ACP, 0, error.what(), -1, text, 1023);
    caught.message = text;
    caught.exitCode = -1;
  } catch (...) {
    caught.exitCode = unknownExitCode;
  }
  if (finished) return true;
  if (fromInner)
    ReportFatalError(caught.message, caught.details, false, false);
  else
    ReportFatalError(caught.message, caught.details, true, caught.details != kNoDetails);
  return false;
}

BOOL RunThreadStart(const std::function<BOOL()>& body, int& exitCode, int unknownExitCode) {
  BOOL result = FALSE;
  CaughtError caught;
  RunInCatchLayer([&] { result = body(); }, caught, unknownExitCode);
  if (caught.exitCode != 0) {
    exitCode = caught.exitCode;
    return FALSE;
  }
  // Still FALSE when an error mapped to 0, because the throw skipped the assignment; exitCode is
  // then left as it was.
  return result;
}
