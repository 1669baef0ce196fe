// Version information of module files.
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "internal.h"
#include "plat/error.h"
#include "plat/modules.h"
#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "win/core.h"
#include "win/resource.h"

#if __has_include("win/module.h")
#include "win/module.h"
#define SETUP_HAVE_MODULE_LOADER 1
#endif

namespace plat::resources {
namespace {

// Wide copies of the text values follow the raw block in the caller's
// buffer (wchar_t is not UTF-16 here), behind this mark.
constexpr DWORD kWideMark = 0x52455657;  // "WVER"

size_t Align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }
size_t Align8(size_t v) { return (v + 7) & ~static_cast<size_t>(7); }

WORD Word(const uint8_t* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

struct Node {
  size_t offset = 0;
  size_t end = 0;
  WORD valueLength = 0;
  WORD type = 0;
  std::u16string key;
  size_t valueOffset = 0;
  size_t childrenOffset = 0;
};

bool ReadNode(const uint8_t* base, size_t limit, size_t offset, Node& node) {
  if (offset + 6 > limit) return false;
  WORD length = Word(base + offset);
  if (length < 6 || offset + length > limit) return false;
  node.offset = offset;
  node.end = offset + length;
  node.valueLength = Word(base + offset + 2);
  node.type = Word(base + offset + 4);
  node.key.clear();
  size_t p = offset + 6;
  while (true) {
    if (p + 2 > node.end) return false;
    char16_t c = static_cast<char16_t>(Word(base + p));
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  node.valueOffset = Align4(p);
  size_t valueBytes = node.type == 1 ? node.valueLength * 2u : node.valueLength;
  if (node.valueOffset > node.end) node.valueOffset = node.end;
  if (valueBytes > node.end - node.valueOffset) valueBytes = node.end - node.valueOffset;
  node.childrenOffset = Align4(node.valueOffset + valueBytes);
  if (node.childrenOffset > node.end) node.childrenOffset = node.end;
  return true;
}

bool IsTextValue(const Node& n) { return n.type == 1 && n.valueLength > 0; }

std::u16string TextValue(const uint8_t* base, const Node& n) {
  std::u16string s;
  for (size_t p = n.valueOffset; p + 2 <= n.end; p += 2) {
    char16_t c = static_cast<char16_t>(Word(base + p));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// Visits the nodes in pre-order; the callback returns false to stop.
template <typename F>
bool Walk(const uint8_t* base, size_t limit, size_t offset, F&& visit) {
  Node node;
  if (!ReadNode(base, limit, offset, node)) return true;
  if (!visit(node)) return false;
  for (size_t c = node.childrenOffset; c + 6 <= node.end;) {
    Node child;
    if (!ReadNode(base, node.end, c, child)) break;
    if (!Walk(base, node.end, c, visit)) return false;
    c = Align4(child.end);
  }
  return true;
}

bool KeyEquals(const std::u16string& a, std::wstring_view b) {
  std::u16string bb = ToUtf16(b);
  if (a.size() != bb.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = bb[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The raw VS_VERSIONINFO block of a module file.
bool VersionBlock(LPCWSTR fileName, std::vector<uint8_t>& block) {
  std::vector<uint8_t> data;
  if (!FileResourceData(fileName, data)) return false;
  std::vector<res::Entry> entries;
  if (!res::Parse(data, entries)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
  const res::Entry* e = res::Find(entries, res::Name::Id(16), res::Name::Id(1), 0);
  if (!e) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, false);
  block.assign(data.begin() + static_cast<ptrdiff_t>(e->dataOffset),
               data.begin() + static_cast<ptrdiff_t>(e->dataOffset + e->dataSize));
  if (block.size() < 6 || Word(block.data()) > block.size()) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
  block.resize(Word(block.data()));
  return true;
}

// The wide copies of a block's text values, in pre-order.
std::vector<std::wstring> WideValues(const uint8_t* base, size_t size) {
  std::vector<std::wstring> values;
  Walk(base, size, 0, [&](const Node& n) {
    if (IsTextValue(n)) values.push_back(FromUtf16(TextValue(base, n)));
    return true;
  });
  return values;
}

size_t TotalSize(const std::vector<uint8_t>& block) {
  size_t total = Align8(block.size()) + 8;
  for (const auto& v : WideValues(block.data(), block.size())) total += (v.size() + 1) * sizeof(wchar_t);
  return total;
}

}  // namespace

bool FileResourceData(LPCWSTR fileName, std::vector<uint8_t>& data) {
  if (!fileName || !*fileName) return Fail(ERROR_INVALID_PARAMETER, false);
  std::string path;
  if (!MapPath(fileName, path)) return false;
  struct stat st {}, self {};
  if (stat(path.c_str(), &st) != 0) return SetLastErrorFromErrno(errno), false;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, false);
  if (stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino) {
    auto own = ModuleData(nullptr);
    if (own.empty()) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
    data.assign(own.begin(), own.end());
    return true;
  }
  if (!ReadWholeFile(path, data)) return Fail(ERROR_ACCESS_DENIED, false);
  if (res::LooksLikeRes(data)) return true;
  data.clear();
#ifdef SETUP_HAVE_MODULE_LOADER
  HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module) {
    auto bytes = plat::ModuleResourceData(module);
    data.assign(bytes.begin(), bytes.end());
    FreeLibrary(module);
    if (!data.empty()) return true;
  }
#endif
  return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, false);
}

}  // namespace plat::resources

using namespace plat;
using namespace plat::resources;

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  if (!VersionBlock(fileName, block)) return 0;
  return static_cast<DWORD>(TotalSize(block));
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  if (!data || length == 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<uint8_t> block;
  if (!VersionBlock(fileName, block)) return FALSE;
  auto* out = static_cast<uint8_t*>(data);
  size_t n = block.size() < length ? block.size() : length;
  std::memcpy(out, block.data(), n);
  if (n < block.size()) return TRUE;  // truncated raw block; the text values stay unreadable
  size_t total = TotalSize(block);
  if (total > length) return TRUE;
  std::memset(out + block.size(), 0, Align8(block.size()) - block.size());
  auto values = WideValues(block.data(), block.size());
  size_t pos = Align8(block.size());
  DWORD header[2] = {kWideMark, static_cast<DWORD>(values.size())};
  std::memcpy(out + pos, header, sizeof header);
  pos += sizeof header;
  for (const auto& v : values) {
    std::memcpy(out + pos, v.c_str(), (v.size() + 1) * sizeof(wchar_t));
    pos += (v.size() + 1) * sizeof(wchar_t);
  }
  return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (!block || !subBlock || !buffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const auto* base = static_cast<const uint8_t*>(block);
  size_t size = Word(base);
  Node root;
  if (!ReadNode(base, size, 0, root)) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  // Split the path at backslashes; empty parts are skipped.
  std::vector<std::wstring> parts;
  std::wstring part;
  for (const wchar_t* p = subBlock;; ++p) {
    if (*p == L'\\' || *p == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  Node node = root;
  for (const auto& name : parts) {
    bool found = false;
    for (size_t c = node.childrenOffset; c + 6 <= node.end;) {
      Node child;
      if (!ReadNode(base, node.end, c, child)) break;
      if (KeyEquals(child.key, name)) {
        node = child;
        found = true;
        break;
      }
      c = Align4(child.end);
    }
    if (!found) return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  }
  if (!IsTextValue(node)) {
    *buffer = const_cast<uint8_t*>(base + node.valueOffset);
    if (length) *length = node.type == 1 ? 0 : node.valueLength;
    return TRUE;
  }
  // A text value: its wide copy behind the raw block.
  size_t index = 0;
  bool seen = false;
  Walk(base, size, 0, [&](const Node& n) {
    if (n.offset == node.offset) {
      seen = true;
      return false;
    }
    if (IsTextValue(n)) ++index;
    return true;
  });
  size_t pos = Align8(size);
  DWORD header[2];
  std::memcpy(header, base + pos, sizeof header);
  if (!seen || header[0] != kWideMark || index >= header[1]) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
  auto* text = reinterpret_cast<const wchar_t*>(base + pos + sizeof header);
  for (size_t i = 0; i < index; ++i) text += std::wcslen(text) + 1;
  *buffer = const_cast<wchar_t*>(text);
  if (length) *length = static_cast<UINT>(std::wcslen(text) + 1);
  return TRUE;
}

}  // extern "C"
