#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/handles.h"
#include "support/machine_test.h"
#include "windows.h"

namespace {

class HandleList : public tests::MachineTest {};

int FdOf(HANDLE h) { return plat::LookupHandleAs<plat::FdObject>(h)->Fd(); }

// Which of the descriptors the child finds open.
std::string OpenInChild(const std::vector<int>& fds, STARTUPINFOW* startup, DWORD flags) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite;
  EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 0));
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  startup->dwFlags |= STARTF_USESTDHANDLES;
  startup->hStdOutput = startup->hStdError = outWrite;
  std::wstring script = L"sh -c \"";
  for (int fd : fds) script += L"test -e /proc/self/fd/" + std::to_wstring(fd) + L" && echo y || echo n; ";
  script += L"\"";
  PROCESS_INFORMATION pi = {};
  EXPECT_TRUE(CreateProcessW(L"Z:\\bin\\sh", script.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, startup,
                             &pi))
      << GetLastError();
  CloseHandle(outWrite);
  std::string out;
  char buf[256];
  DWORD n;
  while (ReadFile(outRead, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(outRead);
  return out;
}

TEST_F(HandleList, NamesExactlyWhatTheChildInherits) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE aRead, aWrite, bRead, bWrite;
  ASSERT_TRUE(CreatePipe(&aRead, &aWrite, &inherit, 0));
  ASSERT_TRUE(CreatePipe(&bRead, &bWrite, &inherit, 0));

  STARTUPINFOW plain = {sizeof plain};
  EXPECT_EQ(OpenInChild({FdOf(aWrite), FdOf(bWrite)}, &plain, 0), "y\ny\n");

  SIZE_T size = 0;
  EXPECT_FALSE(InitializeProcThreadAttributeList(nullptr, 1, 0, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<unsigned char> block(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(block.data());
  ASSERT_TRUE(InitializeProcThreadAttributeList(list, 1, 0, &size));
  HANDLE only[] = {aWrite};
  ASSERT_TRUE(UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, only, sizeof only, nullptr,
                                        nullptr));
  STARTUPINFOEXW extended = {};
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = list;
  EXPECT_EQ(OpenInChild({FdOf(aWrite), FdOf(bWrite)}, &extended.StartupInfo, EXTENDED_STARTUPINFO_PRESENT),
            "y\nn\n");
  DeleteProcThreadAttributeList(list);
  for (HANDLE h : {aRead, aWrite, bRead, bWrite}) CloseHandle(h);
}

}  // namespace
