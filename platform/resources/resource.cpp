// Finding and loading resources of modules, string tables, enumeration.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../locale/ansi.h"
#include "internal.h"
#include "plat/error.h"
#include "plat/modules.h"
#include "plat/strconv.h"
#include "win/core.h"
#include "win/resource.h"

#if __has_include("win/module.h")
#include "win/module.h"
#else
extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
#endif

namespace plat::resources {
namespace {

// What was read from one version of a module's resource data. Kept until
// the module is forgotten, so HRSRC values and LoadStringW's read-only
// strings stay valid as long as the module.
struct Index {
  const uint8_t* base = nullptr;
  size_t size = 0;
  std::vector<res::Entry> entries;
  std::map<std::pair<const res::Entry*, UINT>, std::wstring> strings;
};

std::mutex g_lock;
std::map<HMODULE, std::vector<std::unique_ptr<Index>>>& Indexes() {
  static auto* m = new std::map<HMODULE, std::vector<std::unique_ptr<Index>>>;
  return *m;
}

HMODULE Resolve(HMODULE module) { return module ? module : GetModuleHandleW(nullptr); }

// The index of a module's current data; g_lock held. Null (last error
// 1812) when the module has no resources or they are damaged.
Index* IndexOf(HMODULE module) {
  // Indexes of a module go with its last FreeLibrary.
  static std::once_flag registered;
  std::call_once(registered, [] { plat::OnModuleUnloaded(&plat::res::ForgetModule); });
  std::span<const uint8_t> data = ModuleData(module);
  if (data.empty()) return Fail<Index*>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  auto& list = Indexes()[Resolve(module)];
  for (auto& idx : list)
    if (idx->base == data.data() && idx->size == data.size()) return idx.get();
  auto idx = std::make_unique<Index>();
  idx->base = data.data();
  idx->size = data.size();
  if (!res::Parse(data, idx->entries)) return Fail<Index*>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  list.push_back(std::move(idx));
  return list.back().get();
}

// The index holding an HRSRC of the module; g_lock held.
Index* IndexOfResource(HMODULE module, HRSRC resource) {
  auto it = Indexes().find(Resolve(module));
  if (it == Indexes().end() || !resource) return nullptr;
  auto* entry = reinterpret_cast<const res::Entry*>(resource);
  for (auto& idx : it->second) {
    if (idx->entries.empty()) continue;
    const res::Entry* first = idx->entries.data();
    const res::Entry* last = first + idx->entries.size();
    if (entry >= first && entry < last) return idx.get();
  }
  return nullptr;
}

// A resource name as Win32 hands it to callbacks: an ordinal, or a string
// that lives while the callback runs.
LPWSTR CallbackName(const res::Name& name, std::wstring& storage) {
  if (name.isId) return MAKEINTRESOURCEW(name.id);
  storage = FromUtf16(name.text);
  return storage.data();
}

HRSRC FindIn(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  res::Name t, n;
  if (!res::Name::FromArgument(type, t)) return Fail<HRSRC>(ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr);
  if (!res::Name::FromArgument(name, n)) return Fail<HRSRC>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  std::lock_guard<std::mutex> guard(g_lock);
  Index* idx = IndexOf(module);
  if (!idx) return nullptr;
  const res::Entry* e = res::Find(idx->entries, t, n, language);
  return reinterpret_cast<HRSRC>(const_cast<res::Entry*>(e));
}

}  // namespace

std::span<const uint8_t> ModuleData(HMODULE module) { return plat::ModuleResourceData(Resolve(module)); }

bool LoadTableString(HMODULE module, UINT id, WORD language, std::wstring& text) {
  HRSRC r = FindIn(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
  if (!r || id > 0xFFFF) return false;
  std::lock_guard<std::mutex> guard(g_lock);
  Index* idx = IndexOfResource(module, r);
  if (!idx) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
  auto* e = reinterpret_cast<const res::Entry*>(r);
  std::vector<std::u16string> strings;
  if (!res::DecodeStringBlock({idx->base + e->dataOffset, e->dataSize}, strings))
    return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
  text = FromUtf16(strings[id & 15]);
  return true;
}

}  // namespace plat::resources

namespace plat::res {
void ForgetModule(HMODULE module) {
  std::lock_guard<std::mutex> guard(plat::resources::g_lock);
  plat::resources::Indexes().erase(module);
}
}  // namespace plat::res

using namespace plat;
using namespace plat::resources;

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return FindIn(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return FindIn(module, type, name, language);
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> guard(g_lock);
  Index* idx = IndexOfResource(module, resource);
  if (!idx) return Fail<HGLOBAL>(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
  auto* e = reinterpret_cast<const res::Entry*>(resource);
  return const_cast<uint8_t*>(idx->base + e->dataOffset);
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> guard(g_lock);
  Index* idx = IndexOfResource(module, resource);
  if (!idx) return Fail<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND, 0);
  return reinterpret_cast<const res::Entry*>(resource)->dataSize;
}

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

BOOL WINAPI EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) {
  if (!proc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<res::Name> types;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Index* idx = IndexOf(module);
    if (!idx) return FALSE;
    for (const auto& e : idx->entries) {
      bool seen = false;
      for (const auto& t : types) seen = seen || t == e.type;
      if (!seen) types.push_back(e.type);
    }
  }
  if (types.empty()) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  for (const auto& t : types) {
    std::wstring storage;
    if (!proc(module, CallbackName(t, storage), param)) return Fail(ERROR_RESOURCE_ENUM_USER_STOP, FALSE);
  }
  return TRUE;
}

BOOL WINAPI EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  res::Name t;
  if (!proc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!res::Name::FromArgument(type, t)) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  std::vector<res::Name> names;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Index* idx = IndexOf(module);
    if (!idx) return FALSE;
    for (const auto& e : idx->entries) {
      if (!(e.type == t)) continue;
      bool seen = false;
      for (const auto& n : names) seen = seen || n == e.name;
      if (!seen) names.push_back(e.name);
    }
  }
  if (names.empty()) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  for (const auto& n : names) {
    std::wstring storage;
    if (!proc(module, type, CallbackName(n, storage), param)) return Fail(ERROR_RESOURCE_ENUM_USER_STOP, FALSE);
  }
  return TRUE;
}

BOOL WINAPI EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                                   LONG_PTR param) {
  res::Name t, n;
  if (!proc) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!res::Name::FromArgument(type, t)) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  if (!res::Name::FromArgument(name, n)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  std::vector<WORD> languages;
  bool typeSeen = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Index* idx = IndexOf(module);
    if (!idx) return FALSE;
    for (const auto& e : idx->entries) {
      if (!(e.type == t)) continue;
      typeSeen = true;
      if (e.name == n) languages.push_back(e.language);
    }
  }
  if (!typeSeen) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  if (languages.empty()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, FALSE);
  for (WORD lang : languages)
    if (!proc(module, type, name, lang, param)) return Fail(ERROR_RESOURCE_ENUM_USER_STOP, FALSE);
  return TRUE;
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  HRSRC r = FindIn(instance, RT_STRING, MAKEINTRESOURCEW(((id & 0xFFFF) >> 4) + 1),
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (!r) {
    if (bufferMax > 0) buffer[0] = 0;
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  Index* idx = IndexOfResource(instance, r);
  auto* e = reinterpret_cast<const res::Entry*>(r);
  std::vector<std::u16string> strings;
  if (!idx || !res::DecodeStringBlock({idx->base + e->dataOffset, e->dataSize}, strings)) {
    if (bufferMax > 0) buffer[0] = 0;
    return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, 0);
  }
  UINT entry = id & 15;
  if (bufferMax == 0) {
    // The read-only form: a pointer to the module's copy of the string.
    auto key = std::make_pair(static_cast<const res::Entry*>(e), entry);
    auto it = idx->strings.find(key);
    if (it == idx->strings.end()) it = idx->strings.emplace(key, FromUtf16(strings[entry])).first;
    *reinterpret_cast<LPCWSTR*>(buffer) = it->second.c_str();
    return static_cast<int>(it->second.size());
  }
  std::wstring text = FromUtf16(strings[entry]);
  size_t n = text.size() < static_cast<size_t>(bufferMax - 1) ? text.size() : static_cast<size_t>(bufferMax - 1);
  text.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return Fail(ERROR_INVALID_PARAMETER, 0);
  std::wstring text;
  if (!LoadTableString(instance, id & 0xFFFF, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), text)) {
    buffer[0] = 0;
    return 0;
  }
  std::string narrow = ansi::FromWide(text, 0);
  size_t n = narrow.size() < static_cast<size_t>(bufferMax - 1) ? narrow.size() : static_cast<size_t>(bufferMax - 1);
  narrow.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // extern "C"
