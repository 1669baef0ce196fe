// ELF objects of the process (through the dynamic linker's list) and ELF
// files on disk (for their .res section).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "internal.h"
#include "plat/modules.h"

namespace plat::mod {
namespace {

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool Extent(const dl_phdr_info* info, uintptr_t& base, size_t& size) {
  uintptr_t lo = UINTPTR_MAX;
  uintptr_t hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    lo = std::min<uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
    hi = std::max<uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (lo == UINTPTR_MAX) return false;
  base = lo & ~(PageSize() - 1);
  size = hi - base;
  return true;
}

struct ListContext {
  std::vector<ElfObject>* out;
  bool first = true;
};

int ListCallback(dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<ListContext*>(data);
  bool isProgram = ctx->first;
  ctx->first = false;
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  // The vDSO and other objects without a file are no modules.
  if (!isProgram && name[0] != '/') return 0;
  ElfObject obj;
  if (!Extent(info, obj.base, obj.size)) return 0;
  obj.bias = info->dlpi_addr;
  obj.path = isProgram ? std::string() : std::string(name);
  obj.isProgram = isProgram;
  ctx->out->push_back(std::move(obj));
  return 0;
}

// glibc relocates most dynamic-section addresses in place; an address
// below the object's own mapping is still a link-time value.
uintptr_t DynAddress(ElfW(Addr) value, uintptr_t base, uintptr_t bias) {
  return value >= base ? value : value + bias;
}

size_t GnuHashSymbolCount(const uint32_t* table) {
  uint32_t nbuckets = table[0];
  uint32_t symoffset = table[1];
  uint32_t bloomSize = table[2];
  const auto* bloom = reinterpret_cast<const ElfW(Addr)*>(table + 4);
  const auto* buckets = reinterpret_cast<const uint32_t*>(bloom + bloomSize);
  const uint32_t* chain = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t i = 0; i < nbuckets; ++i) last = std::max(last, buckets[i]);
  if (last < symoffset) return symoffset;
  while ((chain[last - symoffset] & 1) == 0) ++last;
  return last + 1;
}

struct SymbolContext {
  uintptr_t base;
  bool found = false;
  std::vector<ElfSymbol>* out;
  std::vector<std::string> ifuncs;  // resolved through dlsym afterwards
  std::string path;
  bool isProgram = false;
  bool first = true;
  const char* only = nullptr;  // when set, the one symbol of that name
};

int SymbolCallback(dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<SymbolContext*>(data);
  bool isProgram = ctx->first;
  ctx->first = false;
  uintptr_t base = 0;
  size_t size = 0;
  if (!Extent(info, base, size) || base != ctx->base) return 0;
  ctx->found = true;
  ctx->isProgram = isProgram;
  ctx->path = info->dlpi_name ? info->dlpi_name : "";
  const ElfW(Dyn)* dyn = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  if (!dyn) return 1;
  const ElfW(Sym)* symtab = nullptr;
  const char* strtab = nullptr;
  const ElfW(Half)* versym = nullptr;
  size_t count = 0;
  size_t strsz = 0;
  for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym)*>(DynAddress(d->d_un.d_ptr, base, info->dlpi_addr)); break;
      case DT_STRTAB: strtab = reinterpret_cast<const char*>(DynAddress(d->d_un.d_ptr, base, info->dlpi_addr)); break;
      case DT_STRSZ: strsz = d->d_un.d_val; break;
      case DT_VERSYM: versym = reinterpret_cast<const ElfW(Half)*>(DynAddress(d->d_un.d_ptr, base, info->dlpi_addr)); break;
      case DT_HASH:
        count = reinterpret_cast<const uint32_t*>(DynAddress(d->d_un.d_ptr, base, info->dlpi_addr))[1];
        break;
      case DT_GNU_HASH:
        if (count == 0)
          count = GnuHashSymbolCount(reinterpret_cast<const uint32_t*>(DynAddress(d->d_un.d_ptr, base, info->dlpi_addr)));
        break;
      default: break;
    }
  }
  if (!symtab || !strtab) return 1;
  std::set<std::string> seen;
  for (size_t i = 1; i < count; ++i) {
    const ElfW(Sym)& sym = symtab[i];
    if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strsz) continue;
    unsigned bind = ELF64_ST_BIND(sym.st_info);
    unsigned type = ELF64_ST_TYPE(sym.st_info);
    if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
    if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT && ELF64_ST_VISIBILITY(sym.st_other) != STV_PROTECTED)
      continue;
    if (type != STT_FUNC && type != STT_GNU_IFUNC && type != STT_OBJECT) continue;
    // Non-default versions of a symbol are not what a lookup by name finds.
    if (versym && (versym[i] & 0x8000)) continue;
    // A lookup by name compares in place: the symbol tables of the program
    // and of the C++ libraries hold thousands of names.
    if (ctx->only && std::strcmp(strtab + sym.st_name, ctx->only) != 0) continue;
    std::string name(strtab + sym.st_name);
    if (name.empty() || !seen.insert(name).second) continue;
    ElfSymbol out;
    out.isFunction = type != STT_OBJECT;
    if (type == STT_GNU_IFUNC) {
      ctx->ifuncs.push_back(name);
    } else {
      out.address = reinterpret_cast<void*>(info->dlpi_addr + sym.st_value);
    }
    out.name = std::move(name);
    ctx->out->push_back(std::move(out));
    if (ctx->only) break;
  }
  return 1;
}

struct SegmentContext {
  uintptr_t base;
  std::vector<plat::ImageSection>* out;
  bool found = false;
};

int SegmentCallback(dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<SegmentContext*>(data);
  uintptr_t base = 0;
  size_t size = 0;
  if (ctx->found || !Extent(info, base, size) || base != ctx->base) return 0;
  ctx->found = true;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    plat::ImageSection section;
    section.virtualAddress = static_cast<DWORD>(info->dlpi_addr + ph.p_vaddr - base);
    section.virtualSize = static_cast<DWORD>(ph.p_memsz);
    section.sizeOfRawData = static_cast<DWORD>(ph.p_filesz);
    ctx->out->push_back(section);
  }
  return 1;
}

}  // namespace

std::vector<ElfObject> ListElfObjects() {
  std::vector<ElfObject> out;
  ListContext ctx{&out};
  dl_iterate_phdr(ListCallback, &ctx);
  return out;
}

bool ElfSymbols(uintptr_t base, std::vector<ElfSymbol>& symbols, const char* only) {
  symbols.clear();
  SymbolContext ctx{base};
  ctx.out = &symbols;
  ctx.only = only;
  // The callback runs under the dynamic linker's lock: it only reads memory.
  dl_iterate_phdr(SymbolCallback, &ctx);
  if (!ctx.found) return false;
  if (!ctx.ifuncs.empty()) {
    void* handle = ctx.isProgram ? dlopen(nullptr, RTLD_LAZY) : dlopen(ctx.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    for (auto& sym : symbols) {
      if (sym.address || !handle) continue;
      sym.address = dlsym(handle, sym.name.c_str());
    }
    if (handle) dlclose(handle);
    std::erase_if(symbols, [](const ElfSymbol& s) { return s.address == nullptr; });
  }
  return true;
}

bool ReadElfSection(const std::string& path, std::string_view section, std::vector<uint8_t>& data, bool& isElf) {
  data.clear();
  isElf = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const auto fileSize = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  Elf64_Ehdr eh{};
  if (fileSize < sizeof eh || !in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return false;
  isElf = true;
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
      eh.e_shstrndx >= eh.e_shnum)
    return false;
  // Section headers and names come from the file: check every range.
  auto inFile = [&](uint64_t off, uint64_t len) { return off <= fileSize && len <= fileSize - off; };
  uint64_t tableSize = uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr);
  if (!inFile(eh.e_shoff, tableSize)) return false;
  std::vector<Elf64_Shdr> headers(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!in.read(reinterpret_cast<char*>(headers.data()), static_cast<std::streamsize>(tableSize))) return false;
  const Elf64_Shdr& names = headers[eh.e_shstrndx];
  if (names.sh_type == SHT_NOBITS || !inFile(names.sh_offset, names.sh_size)) return false;
  std::string nameTable(names.sh_size, '\0');
  in.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!in.read(nameTable.data(), static_cast<std::streamsize>(nameTable.size()))) return false;
  for (const auto& sh : headers) {
    if (sh.sh_name >= nameTable.size()) continue;
    std::string_view name(nameTable.c_str() + sh.sh_name);
    if (name != section) continue;
    if (sh.sh_type == SHT_NOBITS || !inFile(sh.sh_offset, sh.sh_size)) return false;
    data.resize(sh.sh_size);
    in.seekg(static_cast<std::streamoff>(sh.sh_offset));
    if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(sh.sh_size))) {
      data.clear();
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace plat::mod

namespace plat {

bool ImageSections(const void* moduleBase, std::vector<ImageSection>& sections) {
  sections.clear();
  mod::SegmentContext ctx{reinterpret_cast<uintptr_t>(moduleBase), &sections};
  dl_iterate_phdr(mod::SegmentCallback, &ctx);
  return ctx.found;
}

}  // namespace plat
