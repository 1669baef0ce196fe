// Writes the seed cabinets of the fuzz corpus into the folder given.
#include <fstream>
#include <string>

#include "cab_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string dir = argv[1];
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  cabfix::Member a{"a.txt", "alpha"}, b{"dir\\b.bin", cabfix::Filler(40000, 1), 0x21};
  put("stored.cab", cabfix::Single({a, b}));
  put("lzx.cab", cabfix::Single({a, b}, cabfix::kLzx16));
  auto set = cabfix::ThreeCabinetSet(a, {"span", cabfix::Filler(100000, 2)}, {"c", "c"});
  for (size_t i = 0; i < set.size(); ++i) put("set" + std::to_string(i + 1) + ".cab", set[i]);
  return 0;
}
