// Rewriting the resources of a data-only module file (.res format).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "internal.h"
#include "plat/error.h"
#include "plat/handles.h"
#include "plat/pathmap.h"
#include "win/core.h"
#include "win/resource.h"

namespace plat::resources {
namespace {

class UpdateObject : public KernelObject {
 public:
  ObjectKind Kind() const override { return ObjectKind::Update; }
  std::mutex lock;
  std::string linuxPath;
  std::vector<res::OwnedEntry> entries;
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes beside the file and renames over it, so that a reader that has the
// old file mapped keeps a consistent image.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data) {
  struct stat st {};
  mode_t mode = 0644;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SetLastErrorFromErrno(errno), false;
  fchmod(fd, mode);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      unlink(temp.c_str());
      return SetLastErrorFromErrno(err), false;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return SetLastErrorFromErrno(err), false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    return SetLastErrorFromErrno(err), false;
  }
  return true;
}

}  // namespace
}  // namespace plat::resources

using namespace plat;
using namespace plat::resources;

extern "C" {

HANDLE WINAPI BeginUpdateResourceW(LPCWSTR fileName, BOOL deleteExistingResources) {
  if (!fileName || !*fileName) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  std::string path;
  if (!MapPath(fileName, path)) return nullptr;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return SetLastErrorFromErrno(errno), nullptr;
  if (S_ISDIR(st.st_mode)) return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  // The read-only attribute is the owner's missing write bit.
  if (!(st.st_mode & S_IWUSR)) return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data)) return Fail<HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  auto object = std::make_shared<UpdateObject>();
  object->linuxPath = path;
  if (!data.empty()) {
    std::vector<res::Entry> entries;
    if (!res::LooksLikeRes(data) || !res::Parse(data, entries)) return Fail<HANDLE>(ERROR_BAD_EXE_FORMAT, nullptr);
    if (!deleteExistingResources) {
      for (const auto& e : entries) {
        res::OwnedEntry owned;
        owned.header = e;
        owned.data.assign(data.begin() + static_cast<ptrdiff_t>(e.dataOffset),
                          data.begin() + static_cast<ptrdiff_t>(e.dataOffset + e.dataSize));
        object->entries.push_back(std::move(owned));
      }
    }
  }
  return InsertHandle(object);
}

BOOL WINAPI UpdateResourceW(HANDLE update, LPCWSTR type, LPCWSTR name, WORD language, LPVOID data, DWORD size) {
  auto object = LookupHandleAs<UpdateObject>(update);
  if (!object) return FALSE;
  res::Name t, n;
  if (!res::Name::FromArgument(type, t) || !res::Name::FromArgument(name, n))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!data && size != 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard<std::mutex> guard(object->lock);
  auto& entries = object->entries;
  auto it = entries.begin();
  for (; it != entries.end(); ++it)
    if (it->header.type == t && it->header.name == n && it->header.language == language) break;
  if (!data) {
    // Null data deletes the resource.
    if (it != entries.end()) entries.erase(it);
    return TRUE;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (it == entries.end()) {
    res::OwnedEntry e;
    e.header.type = t;
    e.header.name = n;
    e.header.language = language;
    e.data.assign(bytes, bytes + size);
    entries.push_back(std::move(e));
  } else {
    it->data.assign(bytes, bytes + size);
  }
  return TRUE;
}

BOOL WINAPI EndUpdateResourceW(HANDLE update, BOOL discard) {
  auto object = LookupHandleAs<UpdateObject>(update);
  if (!object) return FALSE;
  BOOL ok = TRUE;
  DWORD error = ERROR_SUCCESS;
  if (!discard) {
    std::vector<uint8_t> image;
    {
      std::lock_guard<std::mutex> guard(object->lock);
      image = res::Serialize(object->entries);
    }
    if (!ReplaceFile(object->linuxPath, image)) {
      ok = FALSE;
      error = GetLastError();
    }
  }
  // The update ends in every case.
  CloseHandle(update);
  if (!ok) SetLastError(error);
  return ok;
}

}  // extern "C"
