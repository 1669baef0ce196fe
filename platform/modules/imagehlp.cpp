// The built-in image-help library: frame-pointer stack walks with every
// frame probed before it is read, module bases from VirtualQuery, and symbol
// names from the module file's ELF symbol tables.
#include "win/imagehlp.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "win/core.h"
#include "win/module.h"

namespace {

struct Symbol {
  uintptr_t start;
  size_t size;
  std::string name;
};

// The functions of one module file, by address once loaded (bias added).
struct SymbolTable {
  std::vector<Symbol> functions;
};

std::mutex g_lock;
std::map<std::string, SymbolTable> g_tables;
std::atomic<DWORD> g_options{SYMOPT_UNDNAME};

SymbolTable ReadTable(const std::string& path, uintptr_t bias) {
  SymbolTable table;
  std::vector<uint8_t> symbols, strings;
  bool isElf = false;
  if (!plat::mod::ReadElfSection(path, ".symtab", symbols, isElf) ||
      !plat::mod::ReadElfSection(path, ".strtab", strings, isElf)) {
    if (!plat::mod::ReadElfSection(path, ".dynsym", symbols, isElf) ||
        !plat::mod::ReadElfSection(path, ".dynstr", strings, isElf))
      return table;
  }
  const size_t count = symbols.size() / sizeof(Elf64_Sym);
  for (size_t i = 0; i < count; ++i) {
    Elf64_Sym sym;
    std::memcpy(&sym, symbols.data() + i * sizeof sym, sizeof sym);
    if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0 || sym.st_name >= strings.size()) continue;
    const char* name = reinterpret_cast<const char*>(strings.data()) + sym.st_name;
    const size_t length = strnlen(name, strings.size() - sym.st_name);
    table.functions.push_back({bias + sym.st_value, sym.st_size, std::string(name, length)});
  }
  std::sort(table.functions.begin(), table.functions.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  return table;
}

const Symbol* FindSymbol(uintptr_t address) {
  for (const plat::mod::ElfObject& object : plat::mod::ListElfObjects()) {
    if (address < object.base || address >= object.base + object.size) continue;
    const std::string path = object.isProgram ? std::string("/proc/self/exe") : object.path;
    auto it = g_tables.find(path);
    if (it == g_tables.end()) it = g_tables.emplace(path, ReadTable(path, object.bias)).first;
    const auto& functions = it->second.functions;
    auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                  [](uintptr_t a, const Symbol& s) { return a < s.start; });
    if (after == functions.begin()) return nullptr;
    const Symbol& candidate = *std::prev(after);
    // A symbol without a size holds only its own address.
    if (address >= candidate.start + std::max<size_t>(candidate.size, 1)) return nullptr;
    return &candidate;
  }
  return nullptr;
}

}  // namespace

extern "C" {

BOOL WINAPI SymInitialize(HANDLE, LPCSTR, BOOL) { return TRUE; }

BOOL WINAPI SymCleanup(HANDLE) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_tables.clear();
  return TRUE;
}

DWORD WINAPI SymSetOptions(DWORD options) {
  g_options = options;
  return options;
}

DWORD WINAPI SymGetOptions() { return g_options; }

ULONG_PTR WINAPI SymLoadModule(HANDLE, HANDLE, LPCSTR, LPCSTR, ULONG_PTR base, DWORD) {
  // Tables are read on first use of an address in the module.
  return base;
}

BOOL WINAPI StackWalk(DWORD machine, HANDLE, HANDLE, LPSTACKFRAME frame, PVOID, PREAD_PROCESS_MEMORY_ROUTINE,
                      PFUNCTION_TABLE_ACCESS_ROUTINE, PGET_MODULE_BASE_ROUTINE, PTRANSLATE_ADDRESS_ROUTINE) {
  if (!frame || (machine != IMAGE_FILE_MACHINE_I386 && machine != IMAGE_FILE_MACHINE_AMD64)) return FALSE;
  constexpr UINT_PTR kFrameBytes = 2 * sizeof(ULONG_PTR);
  if (!frame->Reserved[0]) {
    // The first call gives the frame the caller set up.
    frame->Reserved[0] = 1;
    return frame->AddrPC.Offset != 0;
  }
  const ULONG_PTR current = frame->AddrFrame.Offset;
  if (!current || current % sizeof(ULONG_PTR) || IsBadReadPtr(reinterpret_cast<void*>(current), kFrameBytes))
    return FALSE;
  const auto* words = reinterpret_cast<const ULONG_PTR*>(current);
  const ULONG_PTR next = words[0];
  const ULONG_PTR returnAddress = words[1];
  // A chain that goes down, or to a misaligned or unreadable frame, ends.
  if (!returnAddress) return FALSE;
  if (next && (next <= current || next % sizeof(ULONG_PTR) || IsBadReadPtr(reinterpret_cast<void*>(next), kFrameBytes)))
    return FALSE;
  frame->AddrPC.Offset = returnAddress;
  frame->AddrFrame.Offset = next;
  frame->AddrStack.Offset = current + kFrameBytes;
  frame->AddrReturn.Offset = next ? reinterpret_cast<const ULONG_PTR*>(next)[1] : 0;
  return TRUE;
}

PVOID WINAPI SymFunctionTableAccess(HANDLE, ULONG_PTR) { return nullptr; }

ULONG_PTR WINAPI SymGetModuleBase(HANDLE, ULONG_PTR address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(reinterpret_cast<LPCVOID>(address), &info, sizeof info) || info.Type != MEM_IMAGE) return 0;
  return reinterpret_cast<ULONG_PTR>(info.AllocationBase);
}

BOOL WINAPI SymGetSymFromAddr(HANDLE, ULONG_PTR address, ULONG_PTR* displacement, PIMAGEHLP_SYMBOL symbol) {
  if (!symbol || symbol->MaxNameLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  const Symbol* found = FindSymbol(address);
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  const size_t n = std::min<size_t>(found->name.size(), symbol->MaxNameLength - 1);
  std::memcpy(symbol->Name, found->name.data(), n);
  symbol->Name[n] = '\0';
  symbol->Address = found->start;
  symbol->Size = static_cast<DWORD>(found->size);
  if (displacement) *displacement = address - found->start;
  return TRUE;
}

DWORD WINAPI UnDecorateSymbolName(LPCSTR name, LPSTR outputString, DWORD maxStringLength, DWORD) {
  if (!name || !outputString || maxStringLength == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  const char* text = status == 0 && plain ? plain : name;
  const size_t n = std::min<size_t>(std::strlen(text), maxStringLength - 1);
  std::memcpy(outputString, text, n);
  outputString[n] = '\0';
  std::free(plain);
  return static_cast<DWORD>(n);
}

}  // extern "C"
