// The class layer's handle maps, one set per thread: a handle's permanent
// object (attached by the program) or a temporary one made by FromHandle,
// which lives until the thread's next idle time (or its end).
#pragma once

#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace afx_detail {

// Handle is the object's handle member (m_hWnd, m_hObject, ...); a
// temporary gets it cleared before it is deleted, so that deleting it
// never destroys the handle.
template <class T, auto Handle>
class HandleMap {
 public:
  using H = std::remove_cvref_t<decltype(std::declval<T&>().*Handle)>;
  T* FromHandlePermanent(H handle) const {
    auto found = permanent_.find(handle);
    return found == permanent_.end() ? nullptr : found->second;
  }
  T* FromHandle(H handle) {
    if (!handle) return nullptr;
    if (T* object = FromHandlePermanent(handle)) return object;
    auto& temp = temporary_[handle];
    if (!temp) {
      temp = std::make_unique<T>();
      temp.get()->*Handle = handle;
    }
    return temp.get();
  }
  T* FromHandleTemporary(H handle) const {
    auto found = temporary_.find(handle);
    return found == temporary_.end() ? nullptr : found->second.get();
  }
  void SetPermanent(H handle, T* object) { permanent_[handle] = object; }
  void RemoveHandle(H handle) { permanent_.erase(handle); }
  size_t TemporaryCount() const { return temporary_.size(); }
  void DeleteTemp() {
    auto temporary = std::move(temporary_);
    temporary_.clear();
    for (auto& [handle, object] : temporary) object.get()->*Handle = H{};
  }
  ~HandleMap() { DeleteTemp(); }

 private:
  std::unordered_map<H, T*> permanent_;
  std::unordered_map<H, std::unique_ptr<T>> temporary_;
};

// The calling thread's map of one kind.
template <class T, auto Handle>
HandleMap<T, Handle>& ThreadMap() {
  thread_local HandleMap<T, Handle> map;
  return map;
}

}  // namespace afx_detail
