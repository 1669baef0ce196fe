// The static texts and pictures of a wizard page's configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/cpath.h"
#include "windows.h"

// A resource number (below 0x10000) or an owned resource name, passed as a
// resource-name argument of the resource and image loaders.
class ResourceIdOrName {
 public:
  ResourceIdOrName() = default;
  explicit ResourceIdOrName(WORD id) : m_id(id) {}
  explicit ResourceIdOrName(std::wstring name) : m_name(std::move(name)), m_isName(true) {}
  bool IsName() const { return m_isName; }
  WORD GetId() const { return m_id; }
  const std::wstring& GetName() const { return m_name; }
  LPCWSTR Get() const { return m_isName ? m_name.c_str() : MAKEINTRESOURCEW(m_id); }
  // "#id" or the name, for people.
  std::wstring Describe() const { return m_isName ? m_name : L"#" + std::to_wstring(m_id); }

 private:
  WORD m_id = 0;
  std::wstring m_name;
  bool m_isName = false;
};

// DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_WORD_ELLIPSIS
constexpr UINT kDefaultTextFormat = 0x40850;

struct DialogTextItem {
  std::wstring text;
  LOGFONTW mask{};  // a non-zero field selects the override's field
  LOGFONTW font{};
  COLORREF colour = 0;
  bool hasColour = false;
  RECT rect{};
  UINT format = kDefaultTextFormat;  // the low two bits: 0 left, 1 centre, 2 right
};

// How a coordinate of a page picture is placed.
enum ImageAnchor : int {
  kAnchorAbsolute = 0,
  kAnchorClientLeft = 1,
  kAnchorClientRight = 2,
  kAnchorClientTop = 3,
  kAnchorClientBottom = 4,
  kAnchorAspect = 5,  // from the chosen picture's aspect ratio
};

struct DialogImageItem {
  DialogImageItem() = default;
  DialogImageItem(const DialogImageItem&) = delete;
  DialogImageItem& operator=(const DialogImageItem&) = delete;
  ~DialogImageItem() {
    if (bitmap) DeleteObject(bitmap);
  }
  HBITMAP bitmap = nullptr;
  bool chosen = false;  // the candidates were loaded and scored
  std::vector<ResourceIdOrName> names;
  HMODULE module = nullptr;
  std::vector<CPath> files;
  RECT rect{};          // dialog units of the page
  int anchors[4] = {};  // left, right, top, bottom
  RECT composed{};      // the bitmap's own rectangle
};
