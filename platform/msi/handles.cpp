#include <mutex>
#include <unordered_map>

#include "plat/msi_engine.h"

namespace plat::msi {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<MSIHANDLE, std::shared_ptr<MsiObject>> objects;
  MSIHANDLE next = 1;
};

Table& Handles() {
  static Table* t = new Table;
  return *t;
}

thread_local std::shared_ptr<Record> t_lastError;

}  // namespace

MSIHANDLE InsertHandle(std::shared_ptr<MsiObject> object) {
  auto& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  MSIHANDLE h = t.next++;
  if (t.next == 0) t.next = 1;
  t.objects[h] = std::move(object);
  return h;
}

std::shared_ptr<MsiObject> LookupHandle(MSIHANDLE handle) {
  if (handle == 0) return nullptr;
  auto& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

void SetLastErrorRecord(int error, const std::vector<std::wstring>& args) {
  auto r = std::make_shared<Record>(static_cast<UINT>(args.size() + 1));
  r->fields[1].type = Field::Type::Integer;
  r->fields[1].integer = error;
  for (size_t i = 0; i < args.size(); ++i) {
    r->fields[i + 2].type = Field::Type::String;
    r->fields[i + 2].text = args[i];
  }
  t_lastError = std::move(r);
}

void ClearLastErrorRecord() { t_lastError.reset(); }

UINT CopyOut(const std::wstring& text, LPWSTR buffer, LPDWORD chars) {
  if (!chars) {
    if (buffer) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
  }
  DWORD room = *chars;
  DWORD length = static_cast<DWORD>(text.size());
  *chars = length;
  if (!buffer) return ERROR_SUCCESS;
  if (room <= length) {
    if (room > 0) {
      text.copy(buffer, room - 1);
      buffer[room - 1] = 0;
    }
    return ERROR_MORE_DATA;
  }
  text.copy(buffer, length);
  buffer[length] = 0;
  return ERROR_SUCCESS;
}

}  // namespace plat::msi

using namespace plat::msi;

extern "C" UINT WINAPI MsiCloseHandle(MSIHANDLE handle) {
  if (handle == 0) return ERROR_SUCCESS;
  std::shared_ptr<MsiObject> gone;
  auto& t = Handles();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(handle);
  if (it == t.objects.end()) return ERROR_INVALID_HANDLE;
  gone = std::move(it->second);
  t.objects.erase(it);
  return ERROR_SUCCESS;
}

extern "C" UINT WINAPI MsiCloseAllHandles() {
  auto& t = Handles();
  std::unordered_map<MSIHANDLE, std::shared_ptr<MsiObject>> gone;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    gone.swap(t.objects);
  }
  return static_cast<UINT>(gone.size());
}

extern "C" MSIHANDLE WINAPI MsiGetLastErrorRecord() {
  if (!t_lastError) return 0;
  auto r = std::move(t_lastError);
  t_lastError.reset();
  return InsertHandle(std::move(r));
}
