// The product cache of core parts: whether a part is cached, the room its
// copy needs, and the copy after a successful install.
#include "model/install_internal.h"
#include "model/internal.h"
#include "model/part.h"
#include "registry/cache_info.h"
#include "toolbox/file_ops.h"
#include "toolbox/file_primitives.h"

namespace {

// A path relative to its base that cannot leave it: no drive, no root, no
// share and no ".." element.
bool StaysInside(const std::wstring& path) {
  if (path.empty() || path[0] == L'\\' || path[0] == L'/' || path.find(L':') != std::wstring::npos) return false;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    if (path.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

// The folder is the root or lies below it (case-insensitive, as Windows
// paths compare), and names no ".." of its own.
bool IsBelow(const std::wstring& folder, const std::wstring& root) {
  const std::wstring f = WithBackslash(folder), r = WithBackslash(root);
  if (r.size() <= 1 || f.size() < r.size() || _wcsnicmp(f.c_str(), r.c_str(), r.size()) != 0) return false;
  return f.size() == r.size() || StaysInside(f.substr(r.size(), f.size() - r.size() - 1));
}

}  // namespace

bool CPart::NeedsCaching() const {
  if (m_memberParts.empty() || m_productId.empty() || m_cacheAttributes[0] || m_cacheAttributes[2]) return false;
  const int mode = m_distribution ? m_distribution->GetProductCacheMode() : 0;
  if (mode == 0) return false;
  if (mode == 1 || mode == 3) return m_cacheAttributes[1];
  for (const PartFile& file : m_partFiles)
    if (file.attributes == 0) return true;
  return false;
}

ULONGLONG CPart::GetCacheSize(DWORD clusterSize) const {
  if (!NeedsCaching()) return 0;
  // Sizes are unsigned: a file of 2 GiB or more counts its whole clusters
  // (a signed division would make it negative); an empty file takes one.
  const ULONGLONG cluster = clusterSize == 0 ? 1 : clusterSize;
  ULONGLONG total = 0;
  for (const PartFile& file : m_partFiles)
    if (file.attributes == 0) total += (file.size == 0 ? 1 : (file.size - 1) / cluster + 1) * cluster;
  return total;
}

bool CPart::CacheFiles(const wchar_t* cacheRoot) {
  if (!NeedsCaching()) return true;
  const std::wstring givenRoot = cacheRoot ? cacheRoot : L"";
  ZQProductCacheInfoList* list = ZQProductCacheInfoList::Instance();
  const ZQProductCacheInfo* record = list->Find(m_productId.c_str());
  std::wstring productRoot, productFolder;
  if (record) {
    productRoot = record->GetUserProductRoot();
    productFolder = record->GetFullProductPath();
  } else {
    if (givenRoot.empty()) return true;
    if (!StaysInside(m_cacheName.GetPath())) {
      model::LogLine(model::kLogError, L"ProductCache: refused the cache name " + std::wstring(m_cacheName.GetPath()) +
                                           L" of " + m_productName + L": it leaves the product-cache root");
      return false;
    }
    productRoot = givenRoot;
    productFolder = WithBackslash(givenRoot) + m_cacheName.GetPath();
  }
  // A record of the registry could point anywhere: copies go only below the
  // product-cache root.
  std::wstring root = givenRoot;
  if (root.empty()) {
    OstraToolbox::StrictPath configured;
    if (GetProductCacheRootDir(configured) >= 0) root = configured.GetPath();
  }
  if (!IsBelow(productFolder, root)) {
    model::LogLine(model::kLogError, L"ProductCache: refused the product folder " + productFolder + L" of " +
                                         m_productName + L": it is not below the product-cache root " + root);
    return false;
  }

  std::wstring source = GetPackagePath();
  const size_t slash = source.rfind(L'\\');
  source = WithBackslash(slash == std::wstring::npos ? L"" : source.substr(0, slash)) + m_coreClimbPath.GetPath();
  bool complete = true;
  for (const PartFile& file : m_partFiles) {
    if (file.attributes != 0) continue;
    const std::wstring relative = file.path.GetPath();
    if (!StaysInside(relative)) {
      model::LogLine(model::kLogError, L"ProductCache: refused the file path " + relative + L" of " + m_productName +
                                           L": it leaves the product folder");
      complete = false;
      continue;
    }
    const OstraToolbox::StrictPath target((WithBackslash(productFolder) + relative).c_str(), 0);
    OstraToolbox::StrictPath folder(target);
    folder.GetParentDirectory();
    OstraToolbox::CreateDirectoryRecurse(folder);
    const std::wstring from = WithBackslash(source) + relative;
    if (!OstraToolbox::FileExists(from.c_str())) {
      model::LogLine(model::kLogError, L"ProductCache: the source " + from + L" of " + m_productName + L" is missing");
      complete = false;
      continue;
    }
    OstraToolbox::CopyFileIgnoreAttribs(OstraToolbox::StrictPath(from.c_str(), 0), target, false);
  }
  if (!record)
    list->Add(
        ZQProductCacheInfo(m_productId.c_str(), m_productCode.c_str(), productFolder.c_str(), productRoot.c_str(), 1),
        true);
  return complete;
}
