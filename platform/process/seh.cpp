// Structured exceptions over C++ exceptions and fault signals: RaiseException
// calls the thread's translator, which throws; a fault signal is reported to
// the unhandled filter and ends the process with its exception code.
#include "win/seh.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/process.h"
#include "plat/strconv.h"
#include "win/module.h"

namespace {

thread_local _se_translator_function t_translator = nullptr;

constexpr int kMaxFrames = 64;

// One record per thread: a translated exception may keep pointers to it.
// The C++ exception that carries it unwinds the raiser's frames before a
// handler looks at them, so the frames are kept here too: a chain of (next
// frame, return address) pairs made from the C library's backtrace, which
// the context's frame pointer names.
struct Raised {
  EXCEPTION_RECORD record;
  CONTEXT context;
  EXCEPTION_POINTERS pointers;
  ULONG_PTR chain[2 * kMaxFrames];
};
thread_local Raised t_raised;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};

// The values Linux gives user code on x86-64.
constexpr DWORD kUserCs = 0x33;
constexpr DWORD kUserSs = 0x2B;

[[noreturn]] void EndWith(DWORD code) {
  plat::WriteExitCodeToParent(code);
  _exit(static_cast<int>(code & 0xff));
}

DWORD CodeOfSignal(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGFPE:
      if (info->si_code == FPE_INTDIV) return STATUS_INTEGER_DIVIDE_BY_ZERO;
      if (info->si_code == FPE_FLTDIV) return STATUS_FLOAT_DIVIDE_BY_ZERO;
      return 0xC0000090;  // FLT_INVALID_OPERATION
    case SIGILL:
      return STATUS_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
      return STATUS_BREAKPOINT;
    case SIGBUS:
      return STATUS_IN_PAGE_ERROR;
    default:
      return STATUS_ACCESS_VIOLATION;
  }
}

void FaultHandler(int signal, siginfo_t* info, void* context) {
  static std::atomic<bool> entered{false};
  DWORD code = CodeOfSignal(signal, info);
  // A fault while reporting a fault ends at once.
  if (entered.exchange(true)) EndWith(code);
  static EXCEPTION_RECORD record;
  static CONTEXT ctx;
  record = {};
  ctx = {};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  const greg_t* r = uc->uc_mcontext.gregs;
  ctx.Eax = static_cast<ULONG_PTR>(r[REG_RAX]);
  ctx.Ebx = static_cast<ULONG_PTR>(r[REG_RBX]);
  ctx.Ecx = static_cast<ULONG_PTR>(r[REG_RCX]);
  ctx.Edx = static_cast<ULONG_PTR>(r[REG_RDX]);
  ctx.Esi = static_cast<ULONG_PTR>(r[REG_RSI]);
  ctx.Edi = static_cast<ULONG_PTR>(r[REG_RDI]);
  ctx.Ebp = static_cast<ULONG_PTR>(r[REG_RBP]);
  ctx.Esp = static_cast<ULONG_PTR>(r[REG_RSP]);
  ctx.Eip = static_cast<ULONG_PTR>(r[REG_RIP]);
  ctx.EFlags = static_cast<DWORD>(r[REG_EFL]);
  const auto csgsfs = static_cast<uint64_t>(r[REG_CSGSFS]);
  ctx.SegCs = static_cast<DWORD>(csgsfs & 0xffff);
  ctx.SegGs = static_cast<DWORD>((csgsfs >> 16) & 0xffff);
  ctx.SegFs = static_cast<DWORD>((csgsfs >> 32) & 0xffff);
  ctx.SegSs = kUserSs;
  // Bit 1 of the page-fault error code: the access was a write.
  const bool write = (r[REG_ERR] & 2) != 0;
#else
  (void)uc;
  const bool write = false;
#endif
  record.ExceptionAddress = reinterpret_cast<PVOID>(ctx.Eip);
  if (code == STATUS_ACCESS_VIOLATION || code == STATUS_IN_PAGE_ERROR) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = write ? 1 : 0;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  EXCEPTION_POINTERS pointers{&record, &ctx};
  if (auto filter = g_filter.load()) filter(&pointers);
  EndWith(code);
}

void CatchFaultSignals() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  // Its own stack, so that a stack overflow can still be reported.
  static char alternate[64 * 1024];
  stack_t st{};
  st.ss_sp = alternate;
  st.ss_size = sizeof alternate;
  sigaltstack(&st, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &FaultHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &sa, nullptr);
}

bool Probe(const void* address, UINT_PTR size, bool write) {
  if (size == 0) return true;
  if (!address) return false;
  auto at = reinterpret_cast<uintptr_t>(address);
  const uintptr_t end = at + size;
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof info) != sizeof info) return false;
    if (info.State != MEM_COMMIT) return false;
    const DWORD p = info.Protect;
    const bool ok = write ? (p == PAGE_READWRITE || p == PAGE_EXECUTE_READWRITE || p == PAGE_WRITECOPY ||
                             p == PAGE_EXECUTE_WRITECOPY)
                          : (p != PAGE_NOACCESS && p != PAGE_EXECUTE && p != 0);
    if (!ok) return false;
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

}  // namespace

extern "C" {

__attribute__((noinline)) void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments) {
  Raised& r = t_raised;
  r = {};
  r.record.ExceptionCode = code;
  r.record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  r.record.ExceptionAddress = __builtin_return_address(0);
  if (count > EXCEPTION_MAXIMUM_PARAMETERS) count = EXCEPTION_MAXIMUM_PARAMETERS;
  if (arguments) {
    r.record.NumberParameters = count;
    for (DWORD i = 0; i < count; ++i) r.record.ExceptionInformation[i] = arguments[i];
  }
  // The caller's state as far as it can be known here: where it called from,
  // its stack, and its frames as a chain that outlives the unwinding.
  void* const* frame = static_cast<void* const*>(__builtin_frame_address(0));
  r.context.Eip = reinterpret_cast<ULONG_PTR>(__builtin_return_address(0));
  r.context.Esp = reinterpret_cast<ULONG_PTR>(frame + 2);
  void* addresses[kMaxFrames + 2];
  const int frames = backtrace(addresses, kMaxFrames + 2);
  // The chain starts above the caller (EIP); what lies below it is this
  // function and the C library's own.
  int first = 0;
  while (first < frames && addresses[first] != __builtin_return_address(0)) ++first;
  first = first < frames ? first + 1 : 1;
  int pairs = 0;
  for (int i = first; i < frames && pairs < kMaxFrames; ++i, ++pairs) {
    r.chain[2 * pairs] = reinterpret_cast<ULONG_PTR>(&r.chain[2 * pairs + 2]);
    r.chain[2 * pairs + 1] = reinterpret_cast<ULONG_PTR>(addresses[i]);
  }
  if (pairs > 0) r.chain[2 * (pairs - 1)] = 0;
  r.context.Ebp = reinterpret_cast<ULONG_PTR>(r.chain);
  r.context.SegCs = kUserCs;
  r.context.SegSs = kUserSs;
  r.context.EFlags = 0x202;
  r.pointers = {&r.record, &r.context};
  if (t_translator) t_translator(code, &r.pointers);
  // Nothing translated it: the process ends, as with any unhandled exception.
  if (auto filter = g_filter.load()) filter(&r.pointers);
  EndWith(code);
}

_se_translator_function __cdecl _set_se_translator(_se_translator_function translator) {
  _se_translator_function old = t_translator;
  t_translator = translator;
  return old;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  CatchFaultSignals();
  return g_filter.exchange(filter);
}

BOOL WINAPI IsBadReadPtr(const void* address, UINT_PTR size) { return Probe(address, size, false) ? FALSE : TRUE; }

BOOL WINAPI IsBadWritePtr(void* address, UINT_PTR size) { return Probe(address, size, true) ? FALSE : TRUE; }

// No debugger listens: the text goes to standard error only when
// SETUP_DEBUG_OUTPUT is set.
void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text && std::getenv("SETUP_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

void WINAPI OutputDebugStringW(LPCWSTR text) {
  if (text && std::getenv("SETUP_DEBUG_OUTPUT")) std::fputs(plat::ToUtf8(text).c_str(), stderr);
}

}  // extern "C"
