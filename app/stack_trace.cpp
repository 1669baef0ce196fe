/*
 * Turns a structured exception into text: code, fault address, registers, then the stack.
 * WriteStack chooses between two walks. The image-help walk needs the function table bound, the
 * symbol handler initialised and the modules' symbols loaded, in that order; the frame-pointer
 * walk takes over when binding or initialising fails. Both place an address with
 * FindLogicalAddress, stop at the first one they can't place, and hand their results to the
 * virtual WriteFrame, so the derived class decides how a line looks. The code reads the registers
 * of 32-bit x86.
 */
#include "app/stack_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "plat/modules.h"
#include "win/imagehlp.h"

namespace {

struct CodeName {
  DWORD code;
  const wchar_t* name;
};

// Searched from front to back, so the order has no effect. A code that isn't listed gets the
// system's own text instead.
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

// Cuts the text at 1099 characters. _vsnwprintf returns a negative number when the text doesn't
// fit and then writes no terminator, so the zero is put in by hand: at n when it fitted, at 1099
// when it did not.
std::wstring Printf(const wchar_t* format, ...) {
  wchar_t buffer[1100];
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, 1099, format, args);
  va_end(args);
  buffer[n < 0 ? 1099 : n] = L'\0';
  return buffer;
}

// Widens to 64 bits to match the %llX formats. On x86 a ULONG_PTR has 32 bits, and passing one as
// it is would make Printf take half of the next argument with it.
unsigned long long U(ULONG_PTR value) { return static_cast<unsigned long long>(value); }

}  // namespace

const wchar_t* ExceptionStackTrace::ExceptionCodeName(DWORD code) {
  for (const CodeName& c : kCodeNames)
    if (c.code == code) return c.name;
  // Cleared first, so that a code without a system text gives an empty string and not the text of
  // an earlier call.
  g_codeText[0] = L'\0';
  // NTDLL's message table holds the texts of status codes. Inserts are ignored because there are
  // no arguments to fill them with.
  FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, LoadLibraryW(L"NTDLL.DLL"), code, 0,
                 g_codeText, 512, nullptr);
  // Points at the shared buffer, so the text lasts only until the next unlisted code is looked up.
  // Names from the table stay valid for good.
  return g_codeText;
}

bool ExceptionStackTrace::FindLogicalAddress(const void* address, wchar_t* module, DWORD chars, DWORD& section,
                                             ULONG_PTR& offset) {
  // The allocation base of a mapped image is its load address, which is also its module handle.
  // For heap or stack memory GetModuleFileNameA finds no module, and the result is false.
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(address, &info, sizeof info)) return false;
  const void* base = info.AllocationBase;
  char path[MAX_PATH * 2] = {};
  if (!base || !GetModuleFileNameA(static_cast<HMODULE>(const_cast<void*>(base)), path, sizeof path)) return false;
  // The headers at the base are about to be read for the section table, so they are probed first.
  if (IsBadReadPtr(base, 4)) return false;
  if (module && chars) {
    module[0] = L'\0';
    MultiByteToWideChar(1252, 0, path, -1, module, static_cast<int>(chars));
    // A path longer than the buffer is left without a terminator by the conversion; the last
    // character is given up for one. The path is already written here, so `module` can be filled
    // even when the result is false.
    module[chars - 1] = L'\0';
  }
  std::vector<plat::ImageSection> sections;
  if (!plat::ImageSections(base, sections)) return false;
  // Section addresses are relative to the load address. With a base of 10000000 and an address of
  // 10001234, rva is 1234; a section at 1000 then gives offset 234, all in hex.
  const ULONG_PTR rva = reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(base);
  for (size_t i = 0; i < sections.size(); ++i) {
    const plat::ImageSection& s = sections[i];
    // Either size can be the larger one: uninitialised data takes memory but no room in the file,
    // while the file's size is rounded up to its alignment.
    const ULONG_PTR extent = s.virtualSize > s.sizeOfRawData ? s.virtualSize : s.sizeOfRawData;
    if (rva >= s.virtualAddress && rva <= s.virtualAddress + extent) {
      // Sections are numbered from 1, so a section of 0 in the report means that none was found.
      section = static_cast<DWORD>(i + 1);
      offset = rva - s.virtualAddress;
      return true;
    }
  }
  return false;
}

namespace {

// The image-help functions, bound once for the process and kept (the
// library is never freed).
struct ImageHelp {
  BOOL(WINAPI* SymInitialize)(HANDLE, LPCSTR, BOOL);
  BOOL(WINAPI* SymCleanup)(HANDLE);
  BOOL(WINAPI* StackWalk)
  (DWORD, HANDLE, HANDLE, LPSTACKFRAME, PVOID, PREAD_PROCESS_MEMORY_ROUTINE, PFUNCTION_TABLE_ACCESS_ROUTINE,
   PGET_MODULE_BASE_ROUTINE, PTRANSLATE_ADDRESS_ROUTINE);
  PVOID(WINAPI* SymFunctionTableAccess)(HANDLE, ULONG_PTR);
  ULONG_PTR(WINAPI* SymGetModuleBase)(HANDLE, ULONG_PTR);
  BOOL(WINAPI* SymGetSymFromAddr)(HANDLE, ULONG_PTR, ULONG_PTR*, PIMAGEHLP_SYMBOL);
  ULONG_PTR(WINAPI* SymLoadModule)(HANDLE, HANDLE, LPCSTR, LPCSTR, ULONG_PTR, DWORD);
  DWORD(WINAPI* SymSetOptions)(DWORD);
  DWORD(WINAPI* SymGetOptions)();
  DWORD(WINAPI* UnDecorateSymbolName)(LPCSTR, LPSTR, DWORD, DWORD);
};
ImageHelp g_imageHelp;

// Stores the export in `fn` and tells whether it was there. The pointer's type comes from the
// variable passed in, so the declared signature has to match the library's.
template <typename Fn>
bool Bind(HMODULE library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(GetProcAddress(library, name));
  return fn != nullptr;
}

// The strings are narrow because SymLoadModule takes them that way.
struct ModuleEntry {
  std::string imagePath;
  std::string moduleName;
  ULONG_PTR base;
  DWORD size;
};

// The modules of the process, from the process-status library (the system
// has no tool-help snapshot functions).
std::vector<ModuleEntry> ListModules() {
  // Stays empty when the library or one of its functions is missing. The walk then still runs, but
  // no symbols are loaded for it.
  std::vector<ModuleEntry> modules;
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  BOOL(WINAPI * enumModules)(HANDLE, HMODULE*, DWORD, LPDWORD) = nullptr;
  BOOL(WINAPI * moduleInformation)(HANDLE, HMODULE, LPMODULEINFO, DWORD) = nullptr;
  DWORD(WINAPI * fileName)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
  DWORD(WINAPI * baseName)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
  if (!psapi || !Bind(psapi, "EnumProcessModules", enumModules) ||
      !Bind(psapi, "GetModuleInformation", moduleInformation) || !Bind(psapi, "GetModuleFileNameExA", fileName) ||
      !Bind(psapi, "GetModuleBaseNameA", baseName))
    return modules;
  HANDLE process = GetCurrentProcess();
  std::vector<HMODULE> handles(256);
  DWORD needed = 0;
  if (!enumModules(process, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)), &needed)) {
    char text[64];
    _snprintf(text, sizeof text, "EPM failed, gle = %lu\n", static_cast<unsigned long>(GetLastError()));
    OutputDebugStringA(text);
    return modules;
  }
  // `needed` is in bytes and counts all modules, even those that did not fit: 160 bytes with
  // 4-byte handles make 40 entries. The smaller count keeps the list to handles that were really
  // filled in.
  handles.resize(std::min<size_t>(handles.size(), needed / sizeof(HMODULE)));
  for (HMODULE h : handles) {
    MODULEINFO info{};
    char path[MAX_PATH * 2] = {};
    char name[MAX_PATH] = {};
    // A module whose base and size can't be read is left out, as its symbols could not be placed.
    // A missing path or name only leaves an empty string.
    if (!moduleInformation(process, h, &info, sizeof info)) continue;
    fileName(process, h, path, sizeof path);
    baseName(process, h, name, sizeof name);
    modules.push_back({path, name, reinterpret_cast<ULONG_PTR>(info.lpBaseOfDll), info.SizeOfImage});
  }
  return modules;
}

// The current directory, the program's folder and the symbol variables.
std::string SymbolSearchPath() {
  std::string path;
  char buffer[MAX_PATH * 2] = {};
  if (GetCurrentDirectoryA(sizeof buffer, buffer)) path += std::string(buffer) + ";";
  if (GetModuleFileNameA(nullptr, buffer, sizeof buffer)) {
    std::string program(buffer);
    const size_t cut = program.find_last_of("\\/:");
    if (cut != std::string::npos) {
      // Drops the file name with its backslash, but keeps a colon, which belongs to the drive:
      // "C:\app\setup.exe" becomes "C:\app" and "C:setup.exe" becomes "C:".
      program.erase(program[cut] == ':' ? cut + 1 : cut);
      path += program + ";";
    }
  }
  for (const char* variable : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"})
    if (GetEnvironmentVariableA(variable, buffer, sizeof buffer)) path += std::string(buffer) + ";";
  // Takes off the last semicolon. With an empty path WriteStack passes null, which leaves the
  // search path to the library's default.
  if (!path.empty()) path.pop_back();
  return path;
}

}  // namespace

bool ExceptionStackTrace::BindImageHelp() {
  // Runs once for the process, and a failure is remembered as well. The chain stops at the first
  // missing function and leaves the later pointers null, so g_imageHelp may be used only after
  // this has returned true.
  static const bool bound = [] {
    HMODULE library = LoadLibraryW(L"IMAGEHLP.DLL");
    ImageHelp& f = g_imageHelp;
    return library && Bind(library, "SymInitialize", f.SymInitialize) && Bind(library, "SymCleanup", f.SymCleanup) &&
           Bind(library, "StackWalk", f.StackWalk) &&
           Bind(library, "SymFunctionTableAccess", f.SymFunctionTableAccess) &&
           Bind(library, "SymGetModuleBase", f.SymGetModuleBase) &&
           Bind(library, "SymGetSymFromAddr", f.SymGetSymFromAddr) && Bind(library, "SymLoadModule", f.SymLoadModule) &&
           Bind(library, "SymSetOptions", f.SymSetOptions) && Bind(library, "SymGetOptions", f.SymGetOptions) &&
           Bind(library, "UnDecorateSymbolName", f.UnDecorateSymbolName);
  }();
  return bound;
}

// Must come after SymInitialize, which WriteStack calls without letting it load the modules
// itself. A module that fails is noted in the debugger's output and passed over; its frames can
// still be written, without a name.
void ExceptionStackTrace::LoadModuleSymbols() {
  for (const ModuleEntry& m : ListModules()) {
    char text[MAX_PATH * 2 + 64];
    if (g_imageHelp.SymLoadModule(GetCurrentProcess(), nullptr, m.imagePath.c_str(), m.moduleName.c_str(), m.base,
                                  m.size))
      _snprintf(text, sizeof text, "Symbols loaded: \"%s\"\n", m.moduleName.c_str());
    else
      _snprintf(text, sizeof text, "Error %lu loading symbols for \"%s\"\n", static_cast<unsigned long>(GetLastError()),
                m.moduleName.c_str());
    OutputDebugStringA(text);
  }
}

void ExceptionStackTrace::WalkWithImageHelp(const CONTEXT& context) {
  STACKFRAME frame{};
  frame.AddrPC = {context.Eip, 0, AddrModeFlat};
  frame.AddrFrame = {context.Ebp, 0, AddrModeFlat};
  frame.AddrStack = {context.Esp, 0, AddrModeFlat};
  // StackWalk changes the context as it goes, so it works on a copy and the caller's registers
  // stay as they were at the fault.
  CONTEXT copy = context;
  HANDLE process = GetCurrentProcess();
  auto step = [&] {
    return g_imageHelp.StackWalk(IMAGE_FILE_MACHINE_I386, process, GetCurrentThread(), &frame, &copy, nullptr,
                                 g_imageHelp.SymFunctionTableAccess, g_imageHelp.SymGetModuleBase, nullptr);
  };
  // The first step settles the faulting frame itself; the steps at the end of the loop move on to
  // its callers.
  if (!step()) return;
  // The symbol's name runs on past the end of the structure, hence the 512 bytes behind it that
  // MaxNameLength announces.
  alignas(IMAGEHLP_SYMBOL) unsigned char record[sizeof(IMAGEHLP_SYMBOL) + 512] = {};
  auto* symbol = reinterpret_cast<PIMAGEHLP_SYMBOL>(record);
  // Ends at a zero frame address or after 256 frames, so a damaged stack or deep recursion can't
  // make the report endless.
  for (int depth = 0; depth < 256 && frame.AddrFrame.Offset != 0; ++depth) {
    wchar_t module[130] = {};
    DWORD section = 0;
    ULONG_PTR offset = 0;
    if (!FindLogicalAddress(reinterpret_cast<const void*>(frame.AddrPC.Offset), module, 130, section, offset)) return;
    std::memset(record, 0, sizeof record);
    symbol->SizeOfStruct = sizeof record;
    symbol->MaxNameLength = 512;
    ULONG_PTR displacement = 0;
    if (g_imageHelp.SymGetSymFromAddr(process, frame.AddrPC.Offset, &displacement, symbol)) {
      char plain[512] = {};
      g_imageHelp.UnDecorateSymbolName(symbol->Name, plain, sizeof plain, UNDNAME_COMPLETE);
      wchar_t name[512] = {};
      MultiByteToWideChar(CP_ACP, 0, plain, -1, name, 512);
      WriteFrame(frame.AddrPC.Offset, frame.AddrFrame.Offset, section, offset, module, name, displacement);
    } else {
      // Without a symbol the line still gives module, section and offset, from which the place can
      // be looked up later.
      WriteFrame(frame.AddrPC.Offset, frame.AddrFrame.Offset, section, offset, module, nullptr, 0);
    }
    if (!step()) return;
  }
}

void ExceptionStackTrace::WriteStack(const CONTEXT& context) {
  // A fault in here must not cost the rest of the report, so exceptions end the walk and the
  // frames already written stay.
  try {
    bool walked = false;
    if (BindImageHelp()) {
      const std::string path = SymbolSearchPath();
      if (g_imageHelp.SymInitialize(GetCurrentProcess(), path.empty() ? nullptr : path.c_str(), FALSE)) {
        LoadModuleSymbols();
        WalkWithImageHelp(context);
        g_imageHelp.SymCleanup(GetCurrentProcess());
        // Set even when the walk wrote no frame; the frame pointers are followed only if the
        // library could not be bound or initialised.
        walked = true;
      }
    }
    if (!walked) {
      OutputDebugStringA("IMAGEHLP.DLL or its exported procs not found\n");
      WalkFramePointers(context);
    }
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
    // Only the first frame can fail here, after its line is written from the context's registers
    // alone. Later frames were checked before `frame` moved on to them.
    if (!frameReadable) return;
    const auto* words = reinterpret_cast<const ULONG_PTR*>(frame);
    // In a standard x86 frame EBP points at the caller's saved EBP, with the return address in the
    // word above it.
    pc = words[1];
    const ULONG_PTR next = words[0];
    // The stack grows downwards, so a caller's frame lies at a higher address. From frame 0012FF40
    // a link to 0012FF80 is followed, while one to 0012FF40 or below ends the walk, which rules
    // out going in circles.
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
  // The result isn't looked at: for a fault address outside any module, such as a call through a
  // null pointer, section and offset print as zeros and the module stays blank.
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
  // The displacement goes through the stream and so is decimal, unlike the hex numbers before it:
  // 18 bytes into Run the line ends in "Run + 18".
  if (symbol) m_report << symbol << L" + " << static_cast<unsigned long long>(displacement);
  m_report << L"\n";
}
