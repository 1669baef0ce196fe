// A custom action's program: appends its arguments and working folder to
// the file $CA_LOG names, and exits with the code an "exit=N" argument asks.
// With "hold=PATH" it then waits while that file exists, so that a test can
// stop an installation there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string line = "program";
  int code = 0;
  const char* hold = nullptr;
  for (int i = 1; i < argc; ++i) {
    line += std::string(" [") + argv[i] + "]";
    if (std::strncmp(argv[i], "exit=", 5) == 0) code = std::atoi(argv[i] + 5);
    if (std::strncmp(argv[i], "hold=", 5) == 0) hold = argv[i] + 5;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) line += std::string(" cwd=") + cwd;
  if (const char* log = std::getenv("CA_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  struct stat st {};
  for (int i = 0; hold && i < 6000 && ::stat(hold, &st) == 0; ++i) usleep(10000);
  return code;
}
