// What the costing of the distribution keeps and asks: the component costs
// of the distribution's own costing, and the application's answers the walk
// and the launch conditions need.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "afx/cstring.h"
#include "windows.h"

namespace engine {

// The ZQComponentCost rows by component name, each handed out at most once
// per costing pass.
class ComponentCostTable {
 public:
  struct Entry {
    bool handedOut = false;
    int64_t fileCostsIn4KB = 0;
    int regCosts = 0;
    int numFiles = 0;
    std::wstring directory;
  };
  // A second entry for a name already present changes nothing.
  void Insert(const std::wstring& component, const Entry& entry) { m_entries.emplace(component, entry); }
  // True (and the entry marked handed out) for an entry not handed out yet.
  bool Take(const wchar_t* component, Entry& out);
  void ResetFlags();
  bool IsLoaded() const { return m_loaded; }
  void SetLoaded() { m_loaded = true; }
  size_t GetCount() const { return m_entries.size(); }

 private:
  std::map<std::wstring, Entry> m_entries;
  bool m_loaded = false;
};

// What the costing asks of the application beyond model::IApplication.
class ICostingHost {
 public:
  virtual ~ICostingHost() = default;
  // The wizard will show the page (page numbers of the page registry).
  virtual bool IsDialogDisplayed(int page) const = 0;
  // The window that owns the launch-condition warning; null without one.
  virtual HWND GetTopWindow() const = 0;
  // /cache named a cache file.
  virtual bool IsCacheFileRequested() const = 0;
  // Adds a featureInfo element to the cache file and rewrites it.
  virtual void AddCacheFileFeatureInfo(const wchar_t* header, const wchar_t* source, const wchar_t* text) = 0;
  // Shows a message box (tests answer without a window).
  virtual int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) = 0;
};

// The host of the running setup program when there is one, else plain
// answers (no page shown, no cache file, message boxes as the system shows
// them).
ICostingHost& DefaultCostingHost();

// The connection check of the pre-costing properties: the web site is a
// setting ([Settings] ConnectionCheckURL of the configuration) and the check
// gives up after a bounded time ([Settings] ConnectionCheckTimeout, ms).
struct ConnectionCheckSettings {
  std::wstring url = L"http://www.microsoft.com/";
  DWORD timeoutMs = 5000;
};
// True when the site answers within the time.
bool CheckInternetConnection(const ConnectionCheckSettings& settings);

}  // namespace engine
