#include "support/machine_test.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plat/machine.h"

namespace fs = std::filesystem;

namespace tests {

void WriteFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Linux temporary folder: the machine's environment may have put its
// Windows TMP and TEMP into this process, which the C++ library would read.
static fs::path LinuxTemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  if (folder && folder[0] == '/' && fs::is_directory(folder)) return folder;
  return "/tmp";
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string tmpl = (LinuxTemporaryFolder() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder in " + LinuxTemporaryFolder().string());
  return tmpl;
}

void RemoveFolder(const std::string& path) {
  std::error_code ec;
  // Read-only folders left by a test would stop the removal.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

void MachineTest::SetUp() {
  const char* old = std::getenv("SETUP_MACHINE");
  hadMachine_ = old != nullptr;
  if (old) savedMachine_ = old;
  root_ = MakeTemporaryFolder("setup-machine");
  setenv("SETUP_MACHINE", root_.c_str(), 1);
  plat::ResetMachineState();
}

void MachineTest::TearDown() {
  plat::ResetMachineState();
  if (hadMachine_)
    setenv("SETUP_MACHINE", savedMachine_.c_str(), 1);
  else
    unsetenv("SETUP_MACHINE");
  RemoveFolder(root_);
}

std::string MachineTest::MachinePath(const std::string& relative) const { return root_ + "/" + relative; }

void MachineTest::WriteMachineFile(const std::string& relative, const std::string& content) const {
  WriteFile(MachinePath(relative), content);
}

std::string MachineTest::ReadMachineFile(const std::string& relative) const { return ReadFile(MachinePath(relative)); }

bool MachineTest::MachineFileExists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(MachinePath(relative), ec));
}

void MachineTest::SetMachineIni(const std::string& content) const {
  WriteMachineFile("machine.ini", content);
  plat::ResetMachineState();
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_ = limit.rlim_cur;
  // The signal would end the process; the write is to fail instead.
  savedHandler_ = signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_;
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, savedHandler_);
}

}  // namespace tests
