// Another process appending to the same application log: log_stream_child
// <file> <tag> <lines>.
#include <cstdlib>
#include <string>

#include "logging/log_stream.h"
#include "plat/strconv.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::wstring path = plat::FromUtf8(argv[1]), tag = plat::FromUtf8(argv[2]);
  const int lines = std::atoi(argv[3]);
  VornLogOStream log;
  try {
    log.Open(path.c_str(), true);
  } catch (...) {
    return 3;
  }
  for (int i = 0; i < lines; ++i) {
    auto out = log.Write(16, 0);
    out << tag << L"-" << i;
    for (int j = 0; j < 60; ++j) out << L" cc";
    out << std::endl;
  }
  log.Close();
  return log.good() ? 0 : 4;
}
