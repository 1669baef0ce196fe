#include "app/stack_trace.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

#include "plat/modules.h"

namespace {

struct CodeName {
  DWORD code;
  const wchar_t* name;
};

const CodeName kCodeNames[] = {
    {0x80000001, L"GUARD_PAGE"},
    {0x80000002, L"DATATYPE_MISALIGNMENT"},
    {0x80000003, L"BREAKPOINT"},
    {0x80000004, L"SINGLE_STEP"},
    {0xC0000005, L"ACCESS_VIOLATION"},
    {0xC0000006, L"IN_PAGE_ERROR"},
    {0xC0000008, L"INVALID_HANDLE"},
    {0xC000001D, L"ILLEGAL_INSTRUCTION"},
    {0xC0000025, L"NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, L"INVALID_DISPOSITION"},
    {0xC000008C, L"ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, L"FLT_DENORMAL_OPERAND"},
    {0xC000008E, L"FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, L"FLT_INEXACT_RESULT"},
    {0xC0000090, L"FLT_INVALID_OPERATION"},
    {0xC0000091, L"FLT_OVERFLOW"},
    {0xC0000092, L"FLT_STACK_CHECK"},
    {0xC0000093, L"FLT_UNDERFLOW"},
    {0xC0000094, L"INT_DIVIDE_BY_ZERO"},
    {0xC0000095, L"INT_OVERFLOW"},
    {0xC0000096, L"PRIV_INSTRUCTION"},
    {0xC00000FD, L"STACK_OVERFLOW"},
};

// Process-wide, as the report is built once, by a thread about to end.
wchar_t g_codeText[512];

std::wstring Printf(const wchar_t* format, ...) {
  wchar_t buffer[1100];
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, 1099, format, args);
  va_end(args);
  buffer[n < 0 ? 1099 : n] = L'\0';
  return buffer;
}

unsigned long long U(ULONG_PTR value) { return static_cast<unsigned long long>(value); }

}  // namespace

const wchar_t* ExceptionStackTrace::ExceptionCodeName(DWORD code) {
  for (const CodeName& c : kCodeNames)
    if (c.code == code) return c.name;
  g_codeText[0] = L'\0';
  FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, LoadLibraryW(L"NTDLL.DLL"), code, 0,
                 g_codeText, 512, nullptr);
  return g_codeText;
}

bool ExceptionStackTrace::FindLogicalAddress(const void* address, wchar_t* module, DWORD chars, DWORD& section,
                                             ULONG_PTR& offset) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  const void* base = info.AllocationBase;
  char path[MAX_PATH * 2] = {};
  if (!base || !GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(base)), path, sizeof path)) return false;
  if (IsBadReadPtr(base, 4)) return false;
  if (module && chars) {
    module[0] = L'\0';
    MultiByteToWideChar(1252, 0, path, -1, module, static_cast<int>(chars));
    module[chars - 1] = L'\0';
  }
  std::vector<plat::ImageSection> sections;
  if (!plat::ImageSections(base, sections)) return false;
  const ULONG_PTR rva = reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(base);
  for (size_t i = 0; i < sections.size(); ++i) {
    const plat::ImageSection& s = sections[i];
    const ULONG_PTR extent = s.virtualSize > s.sizeOfRawData ? s.virtualSize : s.sizeOfRawData;
    if (rva >= s.virtualAddress && rva <= s.virtualAddress + extent) {
      section = static_cast<DWORD>(i + 1);
      offset = rva - s.virtualAddress;
      return true;
    }
  }
  return false;
}

bool ExceptionStackTrace::BindImageHelp() {
  static const char* const kNames[] = {
      "SymInitialize",     "SymCleanup",    "StackWalk",     "SymFunctionTableAccess", "SymGetModuleBase",
      "SymGetSymFromAddr", "SymLoadModule", "SymSetOptions", "SymGetOptions",          "UnDecorateSymbolName"};
  static const bool bound = [] {
    HMODULE library = LoadLibraryW(L"IMAGEHLP.DLL");
    if (!library) return false;
    for (const char* name : kNames)
      if (!GetProcAddress(library, name)) return false;
    return true;
  }();
  return bound;
}

void ExceptionStackTrace::WriteStack(const CONTEXT& context) {
  try {
    // The image-help walk needs the processor's own unwind data, which this
    // platform's image-help library does not give: without a complete
    // library the frame pointers are followed.
    if (!BindImageHelp()) OutputDebugStringA("IMAGEHLP.DLL or its exported procs not found\n");
    WalkFramePointers(context);
  } catch (...) {
  }
}

void ExceptionStackTrace::WalkFramePointers(const CONTEXT& context) {
  ULONG_PTR pc = context.Eip;
  ULONG_PTR frame = context.Ebp;
  constexpr UINT_PTR kFrameBytes = 2 * sizeof(ULONG_PTR);
  // The first frame comes from the context, unchecked: probe it too.
  bool frameReadable = frame % sizeof(ULONG_PTR) == 0 && !IsBadReadPtr(reinterpret_cast<void*>(frame), kFrameBytes);
  for (int depth = 0; depth < 256; ++depth) {
    wchar_t module[130] = {};
    DWORD section = 0;
    ULONG_PTR offset = 0;
    if (!FindLogicalAddress(reinterpret_cast<const void*>(pc), module, 130, section, offset)) return;
    WriteFrame(pc, frame, section, offset, module, nullptr, 0);
    if (!frameReadable) return;
    const auto* words = reinterpret_cast<const ULONG_PTR*>(frame);
    pc = words[1];
    const ULONG_PTR next = words[0];
    if (next % sizeof(ULONG_PTR) != 0 || next <= frame || IsBadWritePtr(reinterpret_cast<void*>(next), kFrameBytes))
      return;
    frame = next;
  }
}

void VornExceptionStackTrace::Generate(EXCEPTION_POINTERS* pointers) {
  if (!pointers || !pointers->ExceptionRecord || !pointers->ContextRecord) return;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const CONTEXT& c = *pointers->ContextRecord;
  m_report << Printf(L"Exception code: %X (%s)\n", record.ExceptionCode, ExceptionCodeName(record.ExceptionCode));
  wchar_t module[520] = {};
  DWORD section = 0;
  ULONG_PTR offset = 0;
  FindLogicalAddress(record.ExceptionAddress, module, 520, section, offset);
  m_report << Printf(L"Fault address:  %08llX %04X:%08llX %s\n",
                     U(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress)), section, U(offset), module);
  m_report << L"\nRegisters:\n";
  m_report << Printf(L"EAX:%08llX\nEBX:%08llX\nECX:%08llX\nEDX:%08llX\nESI:%08llX\nEDI:%08llX\n", U(c.Eax), U(c.Ebx),
                     U(c.Ecx), U(c.Edx), U(c.Esi), U(c.Edi));
  m_report << Printf(L"CS:EIP:%04X%08llX\n", c.SegCs, U(c.Eip));
  m_report << Printf(L"SS:ESP:%04X%08llX EBP:%08llX\n", c.SegSs, U(c.Esp), U(c.Ebp));
  m_report << Printf(L"DS:%04X ES:%04X FS:%04X GS:%04X\n", c.SegDs, c.SegEs, c.SegFs, c.SegGs);
  m_report << Printf(L"Flags:%08X\n", c.EFlags);
  m_report << L"\nStack Trace\nAddress  Frame    LogicalAddr    Module    SymbolName + Offset\n";
  WriteStack(c);
}

void VornExceptionStackTrace::WriteFrame(ULONG_PTR address, ULONG_PTR frame, DWORD section, ULONG_PTR offset,
                                         const wchar_t* module, const wchar_t* symbol, ULONG_PTR displacement) {
  m_report << Printf(L"%08llX %08llX %04X:%08llX %s ", U(address), U(frame), section, U(offset), module);
  if (symbol) m_report << symbol << L" + " << static_cast<unsigned long long>(displacement);
  m_report << L"\n";
}
