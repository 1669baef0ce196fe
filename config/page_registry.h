// The registry of wizard pages: each page registers, during static
// initialisation, its number, the user-interface levels it shows at, its
// name, the factory of its page object and the factory of its
// configuration. The wizard's frame walks it to make its pages; the
// configuration walks it to read one configuration per page.
#pragma once

#include <map>

#include "config/config_info.h"

class CNestedInstallerDialog;
class CWnd;

// Makes a page object; the wizard's pages implement it.
class INestedInstallerDialogFactory {
 public:
  virtual ~INestedInstallerDialogFactory() = default;
  virtual CNestedInstallerDialog* Create(CWnd* parent) = 0;
};

// User-interface level bits of a page.
enum PageLevel : unsigned {
  kLevelBasic = 1,          // /qb
  kLevelBasicNoCancel = 2,  // /qb-
  kLevelFull = 4,           // the full wizard
  kLevelLinked = 8,         // /linked
  kLevelLinkedCustom = 16,  // /linkedcustom
  kLevelFullNoCancel = 32,  // /qf
};

class PageRegistry {
 public:
  // One registration, in the order the wizard keeps it.
  struct DialogInfo {
    INestedInstallerDialogFactory* factory = nullptr;
    const wchar_t* name = nullptr;
    CConfigInfo::IDialogConfigFactory* configFactory = nullptr;
    unsigned levelMask = 0;
  };

  // A state registered already keeps its first entry.
  static void RegisterDialog(int state, INestedInstallerDialogFactory* factory, unsigned levelMask, const wchar_t* name,
                             CConfigInfo::IDialogConfigFactory* configFactory);
  // Hands back the state's configuration factory (null when the state is
  // not registered); the last removal frees the map.
  static void UnregisterDialog(int state, CConfigInfo::IDialogConfigFactory*& configFactory);
  // A new page object; ObjectNotFound for an unregistered state.
  static CNestedInstallerDialog* CreateDialog(int state, CWnd* parent);
  // A new configuration of the page; ValueOutOfRange for an unregistered
  // state, UninitializedObject before any registration.
  static CConfigInfo::DialogInfo* CreateDialogConfig(int state, CConfigInfo* owner);
  static bool IsShownAtUILevel(int state, unsigned mask);
  // 0 gives the first state, the last gives 0; ValueOutOfRange for a
  // state that is not registered.
  static int GetNextDialogState(int state);
  static const wchar_t* GetDialogName(int state);

 private:
  static const DialogInfo& Entry(int state, const wchar_t* argument);
  static std::map<int, DialogInfo>* M_DialogInfoMap;
};

// The configuration's view of the page registry.
class RegisteredPages : public config::IPageRegistry {
 public:
  int GetNextDialogState(int state) const override { return PageRegistry::GetNextDialogState(state); }
  CConfigInfo::DialogInfo* CreateDialogConfig(int state, CConfigInfo* owner) const override {
    return PageRegistry::CreateDialogConfig(state, owner);
  }
};
