#include "toolbox/app_errors.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <iomanip>
#include <memory>

namespace std {
wostream& operator<<(wostream& out, const IniErrorList& list) {
  int n = 0;
  for (const auto& e : list) out << ++n << L". " << e.GetLine().GetString() << L"\r\n";
  return out;
}
}  // namespace std

namespace ZQInstallerError {

namespace {
std::atomic<HMODULE (*)()> g_languageModule{nullptr};
}

HMODULE GetApplicationResourceModule(int) {
  if (auto provider = g_languageModule.load()) {
    if (HMODULE m = provider()) return m;
  }
  return GetModuleHandleW(nullptr);
}

void SetLanguageResourceModuleProvider(HMODULE (*provider)()) { g_languageModule = provider; }

std::string TypeDisplayName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

const wchar_t* GetInstallStateName(int state) {
  switch (state) {
    case -7: return L"Not Used";
    case -6: return L"Bad Configuration";
    case -5: return L"Incomplete";
    case -4: return L"Absent";
    case -3: return L"Buffer Overflow";
    case -2: return L"Invalid Argument";
    case -1: return L"Unknown";
    case 0: return L"Broken";
    case 1: return L"Advertised";
    case 2: return L"Absent";
    case 3: return L"Local";
    case 4: return L"Source";
    case 5: return L"Default";
    default: return L"Invalid State";
  }
}

namespace args {

void TypeName::Write(std::wostream& out) const {
  for (unsigned char c : value) out << static_cast<wchar_t>(c);
}

void Module::Write(std::wostream& out) const {
  auto flags = out.flags();
  auto fill = out.fill();
  out << std::uppercase << std::hex << std::setw(16) << std::setfill(L'0')
      << static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value));
  out.flags(flags);
  out.fill(fill);
}

ResourceName::ResourceName(Param v) {
  if (IS_INTRESOURCE(v)) {
    isId = true;
    id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(v));
  } else {
    name = v;
  }
}

void ResourceName::Write(std::wostream& out) const {
  if (isId)
    out << id;
  else
    out << name.GetString();
}

void LineList::Write(std::wostream& out) const {
  for (size_t i = 0; i < value.size(); ++i) {
    if (i) out << L"\r\n";
    out << value[i].GetString();
  }
}

void JoinedList::Write(std::wostream& out) const {
  for (const auto& v : value) out << v.GetString();
}

}  // namespace args
}  // namespace ZQInstallerError
