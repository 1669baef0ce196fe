// Named objects, shared by the processes of one machine folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "plat/machine.h"

#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class NamedObjects : public tests::MachineTest {
 protected:
  int Child(const std::string& command, const std::string& name) {
    auto r = tests::RunChild(tests::ChildPath("plat_threads_child"), {command, name});
    return r.status;
  }
};

TEST_F(NamedObjects, SameNameSameObjectAndKindsDontMix) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, L"Shared.Event");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, L"Shared.Event");  // its flags don't apply
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still manual reset

  HANDLE local = OpenEventW(SYNCHRONIZE, FALSE, L"Local\\Shared.Event");
  EXPECT_NE(local, nullptr);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"Global\\Shared.Event"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"shared.event"), nullptr);  // names are case-sensitive
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Shared.Event"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Shared.Event"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"Other\\Dir"), nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, std::wstring(MAX_PATH + 1, L'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE));

  // Names that are not plain file names stay inside the objects folder.
  HANDLE odd = CreateSemaphoreW(nullptr, 1, 1, L"../../x/\u00e9\U0001F600");
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(MachineFileExists("x"));
  HANDLE oddAgain = OpenSemaphoreW(SYNCHRONIZE, FALSE, L"../../x/\u00e9\U0001F600");
  ASSERT_NE(oddAgain, nullptr);
  EXPECT_EQ(WaitForSingleObject(oddAgain, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(odd, 0), WAIT_TIMEOUT);

  for (HANDLE h : {a, b, local, odd, oddAgain}) CloseHandle(h);
  // The last handle gone, the object is gone: a new one starts afresh.
  HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, L"Shared.Event");
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST_F(NamedObjects, MutexHeldByADeadChildIsAbandonedThenOwned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, L"Installer.Mutex");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(Child("hold-and-die", "Installer.Mutex"), 0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
  // Ours now: another process times out, and we hold it recursively.
  EXPECT_EQ(Child("try-mutex", "Installer.Mutex"), 1);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(Child("try-mutex", "Installer.Mutex"), 0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);  // the child ended owning it
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

struct NamedWait {
  const wchar_t* name;
  DWORD result = 0;
  HANDLE mutex = nullptr;
};

DWORD WINAPI WaitNamedEvent(LPVOID p) {
  auto* w = static_cast<NamedWait*>(p);
  HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, w->name);
  w->result = WaitForSingleObject(e, INFINITE);
  CloseHandle(e);
  return 0;
}

TEST_F(NamedObjects, EventSetByAChildWakesAWaiter) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, L"Global\\Installer.Exit");
  NamedWait w{L"Global\\Installer.Exit"};
  HANDLE t = CreateThread(nullptr, 0, WaitNamedEvent, &w, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  ASSERT_EQ(Child("set-event", "Global\\Installer.Exit"), 0);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // auto reset: the waiter took it
  CloseHandle(t);
  CloseHandle(e);
  EXPECT_EQ(Child("set-event", "Global\\Installer.Exit"), 3);  // gone with its last handle
}

DWORD WINAPI TakeNamedAndEnd(LPVOID p) {
  auto* w = static_cast<NamedWait*>(p);
  w->result = WaitForSingleObject(w->mutex, INFINITE);
  return 0;
}

TEST_F(NamedObjects, NamedMutexAbandonedByAThreadAndMixedWaitAll) {
  HANDLE m = CreateMutexW(nullptr, FALSE, L"Thread.Mutex");
  NamedWait w{L"Thread.Mutex", 0, m};
  HANDLE t = CreateThread(nullptr, 0, TakeNamedAndEnd, &w, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(w.result, WAIT_OBJECT_0);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {e, m};
  // A wait-all that can't finish leaves the mutex untouched...
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(Child("try-mutex", "Thread.Mutex"), 2);  // ...so a child still finds it abandoned
  SetEvent(e);
  // The child ended owning it, so it is abandoned again.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_EQ(Child("try-mutex", "Thread.Mutex"), 1);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(e);
  CloseHandle(m);
}

TEST_F(NamedObjects, AnotherMachineFolderHasObjectsOfItsOwn) {
  HANDLE first = CreateEventW(nullptr, TRUE, TRUE, L"Machine.Event");
  std::string other = Root() + "-other";
  std::filesystem::create_directories(other);
  setenv("SETUP_MACHINE", other.c_str(), 1);
  plat::ResetMachineState();
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, L"Machine.Event");
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);  // the old handle still works
  CloseHandle(second);
  CloseHandle(first);
  setenv("SETUP_MACHINE", Root().c_str(), 1);
  plat::ResetMachineState();
  std::filesystem::remove_all(other);
}

}  // namespace
