// Shared between the loader's source files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace plat::mod {

// An ELF object mapped in the process, as the dynamic linker lists it.
struct ElfObject {
  uintptr_t base = 0;  // lowest mapped address (where the ELF header lies)
  size_t size = 0;     // up to the end of the highest segment
  uintptr_t bias = 0;  // load bias (dlpi_addr)
  uintptr_t entry = 0;
  std::string path;    // empty for the program
  bool isProgram = false;
};

// Every object with a file (the program first), skipping the vDSO.
std::vector<ElfObject> ListElfObjects();

struct ElfSymbol {
  std::string name;
  void* address = nullptr;
  bool isFunction = false;
};

// Defined, default-visible symbols of the dynamic symbol table of the object
// mapped at base (functions and data). False when no object is mapped there.
// With `only`, just the symbol a lookup of that name finds (if any).
bool ElfSymbols(uintptr_t base, std::vector<ElfSymbol>& symbols, const char* only = nullptr);

// Reads a named section of an ELF file. isElf tells whether the file is ELF
// at all; the result is false when it is not or the section is absent.
bool ReadElfSection(const std::string& path, std::string_view section, std::vector<uint8_t>& data, bool& isElf);

enum class Kind { Program, Builtin, SharedObject, DataFile };

// What the psapi functions and VirtualQuery need to know of a module.
struct ModuleInfo {
  HMODULE handle = nullptr;
  Kind kind = Kind::Program;
  std::wstring windowsPath;  // empty for a data-file module
  std::wstring baseName;
  uintptr_t base = 0;
  size_t size = 0;
  void* entry = nullptr;
};

// The modules of the process, the program first, then in load order.
std::vector<ModuleInfo> SnapshotModules();
// A module by handle (null: the program). Sets ERROR_MOD_NOT_FOUND when none.
bool DescribeModule(HMODULE module, ModuleInfo& info);

// Windows text in the machine's ANSI code page and back.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

}  // namespace plat::mod
