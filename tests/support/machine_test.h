// Test harness: each test gets a fresh machine folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tests {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Linux path of this test's machine folder.
  const std::string& Root() const { return root_; }
  // Linux path of a file under the machine folder ("drive_c/Windows/x.txt").
  std::string MachinePath(const std::string& relative) const;
  // Writes a file under the machine folder, creating its folders.
  void WriteMachineFile(const std::string& relative, const std::string& content) const;
  std::string ReadMachineFile(const std::string& relative) const;
  bool MachineFileExists(const std::string& relative) const;
  // Replaces machine.ini and makes the platform read it again.
  void SetMachineIni(const std::string& content) const;

 private:
  std::string root_;
  std::string savedMachine_;
  bool hadMachine_ = false;
};

// Writes a file at a Linux path, creating its folders.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace tests
