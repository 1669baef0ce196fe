// The program's reference-count base. A new object starts at 0; its owners
// (the intrusive pointers) count it and delete it at 0. The count is atomic
// because counted objects (error records among them) cross threads.
#pragma once

#include <atomic>
#include <cstdint>

class RefCount {
 public:
  RefCount() = default;
  RefCount(const RefCount&) : m_refCount(0) {}
  RefCount& operator=(const RefCount&) { return *this; }
  virtual ~RefCount() = default;

  // For the owners only.
  std::atomic<int32_t> m_refCount{0};
};
