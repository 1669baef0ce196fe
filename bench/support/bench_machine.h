// A fresh machine folder for a whole benchmark run, removed at its end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plat/machine.h"

namespace bench {

class BenchMachine {
 public:
  explicit BenchMachine(const char* prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    root_ = mkdtemp(tmpl.data());
    setenv("SETUP_MACHINE", root_.c_str(), 1);
    plat::ResetMachineState();
  }
  ~BenchMachine() {
    plat::ResetMachineState();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  BenchMachine(const BenchMachine&) = delete;
  BenchMachine& operator=(const BenchMachine&) = delete;
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace bench
