#include "config/page_registry.h"

#include <typeinfo>

using namespace ZQInstallerError;

namespace {
// The errors of the registry name the wizard's page unit as their source.
constexpr const char* kSource = "NestedInstallerDialog";
}  // namespace

std::map<int, PageRegistry::DialogInfo>* PageRegistry::M_DialogInfoMap = nullptr;

void PageRegistry::RegisterDialog(int state, INestedInstallerDialogFactory* factory, unsigned levelMask,
                                  const wchar_t* name, CConfigInfo::IDialogConfigFactory* configFactory) {
  // Created by whichever registration runs first, so the order of static
  // initialisation doesn't matter.
  if (!M_DialogInfoMap) M_DialogInfoMap = new std::map<int, DialogInfo>;
  M_DialogInfoMap->emplace(state, DialogInfo{factory, name, configFactory, levelMask});
}

void PageRegistry::UnregisterDialog(int state, CConfigInfo::IDialogConfigFactory*& configFactory) {
  configFactory = nullptr;
  if (!M_DialogInfoMap) return;
  auto it = M_DialogInfoMap->find(state);
  if (it == M_DialogInfoMap->end()) return;
  configFactory = it->second.configFactory;
  M_DialogInfoMap->erase(it);
  if (M_DialogInfoMap->empty()) {
    delete M_DialogInfoMap;
    M_DialogInfoMap = nullptr;
  }
}

const PageRegistry::DialogInfo& PageRegistry::Entry(int state, const wchar_t* argument) {
  if (!M_DialogInfoMap)
    throw UninitializedObject(kSource, __LINE__, typeid(std::map<int, DialogInfo>), L"M_DialogInfoMap",
                              L"Object '%2' of type %1 has not been initialized.");
  auto it = M_DialogInfoMap->find(state);
  if (it == M_DialogInfoMap->end()) throw ValueOutOfRange(kSource, __LINE__, argument, state, L"%1=%2");
  return it->second;
}

CNestedInstallerDialog* PageRegistry::CreateDialog(int state, CWnd* parent) {
  const DialogInfo* entry = nullptr;
  if (M_DialogInfoMap) {
    auto it = M_DialogInfoMap->find(state);
    if (it != M_DialogInfoMap->end()) entry = &it->second;
  }
  if (!entry || !entry->factory) {
    const std::wstring number = std::to_wstring(state);
    throw ObjectNotFound(kSource, __LINE__, typeid(DialogInfo), L"eDialogState", number.c_str(),
                         L"No dialog matches %2=%3");
  }
  return entry->factory->Create(parent);
}

CConfigInfo::DialogInfo* PageRegistry::CreateDialogConfig(int state, CConfigInfo* owner) {
  const DialogInfo& entry = Entry(state, L"id");
  return entry.configFactory ? entry.configFactory->Create(owner, entry.name) : nullptr;
}

bool PageRegistry::IsShownAtUILevel(int state, unsigned mask) { return (Entry(state, L"id").levelMask & mask) != 0; }

int PageRegistry::GetNextDialogState(int state) {
  if (state != 0) Entry(state, L"current");
  if (!M_DialogInfoMap) return 0;
  auto it = M_DialogInfoMap->upper_bound(state);
  return it == M_DialogInfoMap->end() ? 0 : it->first;
}

const wchar_t* PageRegistry::GetDialogName(int state) { return Entry(state, L"id").name; }
