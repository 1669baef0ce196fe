// A machine with the debug log open and a virtual clock under the retry loops.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "logging/errors.h"
#include "logging/output.h"
#include "support/machine_test.h"
#include "toolbox/retry_ops.h"

namespace fileops_tests {

// Every pause moves the clock on at once; a hook can act on a given pause.
class VirtualClock : public OstraToolbox::IRetryClock {
 public:
  time_t Now() override { return static_cast<time_t>(1000000 + m_ms / 1000); }
  void Pause(DWORD milliseconds) override {
    m_ms += milliseconds;
    ++m_pauses;
    if (m_onPause) m_onPause(m_pauses);
  }
  int Pauses() const { return m_pauses; }
  void OnPause(std::function<void(int)> hook) { m_onPause = std::move(hook); }

 private:
  unsigned long long m_ms = 0;
  int m_pauses = 0;
  std::function<void(int)> m_onPause;
};

class FileOpsTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    OstraToolbox::SetRetryClock(&clock);
    OstraToolbox::SetDebugLogFile(L"C:\\debug.log", false);
    OstraToolbox::SetDebugLogOpen(true);
  }
  void TearDown() override {
    OstraToolbox::SetDebugLogOpen(false);
    OstraToolbox::GetSharedOutputData()->SetDebugLogCreated(false);
    OstraToolbox::SetRetryClock(nullptr);
    MachineTest::TearDown();
  }
  // The debug log as ASCII, without its byte-order mark and carriage returns.
  std::string Log() const {
    std::string bytes = ReadMachineFile("drive_c/debug.log");
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned c = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (c != '\r') out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // The toolbox error code that `body` raised, 0 when it raised none.
  static int Raised(const std::function<void()>& body) {
    try {
      body();
    } catch (...) {
      return OstraToolbox::HandleCurrentException();
    }
    return 0;
  }

  VirtualClock clock;
};

}  // namespace fileops_tests
