#include <gtest/gtest.h>

#include <windows.h>

#include "plat/handles.h"

namespace {

class Dummy : public plat::KernelObject {
 public:
  explicit Dummy(int* closed) : closed_(closed) {}
  ~Dummy() override { ++*closed_; }
  plat::ObjectKind Kind() const override { return plat::ObjectKind::Other; }

 private:
  int* closed_;
};

TEST(Handles, InsertLookupCloseAndDuplicate) {
  int destroyed = 0;
  HANDLE h = plat::InsertHandle(std::make_shared<Dummy>(&destroyed));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
  EXPECT_NE(plat::LookupHandleAs<Dummy>(h), nullptr);

  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(plat::CurrentProcessPseudoHandle(), h, plat::CurrentProcessPseudoHandle(), &dup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(destroyed, 0);  // the duplicate keeps it alive
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_EQ(destroyed, 1);
}

TEST(Handles, BadHandlesFailWithInvalidHandle) {
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(uintptr_t{3}),
                     reinterpret_cast<HANDLE>(uintptr_t{0x7ffffff0})}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  int destroyed = 0;
  HANDLE h = plat::InsertHandle(std::make_shared<Dummy>(&destroyed));
  ASSERT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));  // closed twice
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, InheritFlagAndProtection) {
  int destroyed = 0;
  HANDLE h = plat::InsertHandle(std::make_shared<Dummy>(&destroyed), true);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(h, &flags));
  EXPECT_EQ(flags, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
  ASSERT_TRUE(SetHandleInformation(h, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));
  EXPECT_FALSE(CloseHandle(h));
  ASSERT_TRUE(SetHandleInformation(h, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
