// Feeds arbitrary bytes to the plug-in's readers of page text. The input is
// lines: the first is a stream URL, the second the page's origin, the rest
// embed parameters as NAME=VALUE. The URL is read from a block of exactly
// its length, so a read past it is caught; every result is checked to lie
// inside what was read.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/parse.h"

namespace {

int32_t CaseCompare(const char* a, const char* b, int32_t n) { return strncasecmp(a, b, static_cast<size_t>(n)); }

void CheckServer(const StreamServer& s, const char* text, size_t size) {
  if (s.port < 1 || s.port > 65535) std::abort();
  if (s.secure != 0 && s.secure != 1) std::abort();
  if (s.host && (s.host < text || s.hostLength == 0 || s.host + s.hostLength > text + size)) std::abort();
}

// A line as a heap block of its own length, without a terminator.
std::vector<char> Block(const std::string& line) { return std::vector<char>(line.begin(), line.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += static_cast<char>(data[i]);
  }

  std::vector<char> url = Block(lines[0]);
  StreamServer stream = ParseStreamURL(url.data(), url.size());
  CheckServer(stream, url.data(), url.size());
  StreamServer asOrigin;
  bool usable = ParseOrigin(url.data(), url.size(), &asOrigin);
  if (usable) CheckServer(asOrigin, url.data(), url.size());

  if (lines.size() > 1) {
    std::vector<char> origin = Block(lines[1]);
    StreamServer page;
    if (ParseOrigin(origin.data(), origin.size(), &page)) {
      CheckServer(page, origin.data(), origin.size());
      if (usable) SameServer(page, asOrigin);
    }
  }

  // Parameters, each name and value its own zero-terminated block.
  std::vector<std::string> names, values;
  for (size_t i = 2; i < lines.size(); ++i) {
    size_t eq = lines[i].find('=');
    names.push_back(lines[i].substr(0, eq));
    values.push_back(eq == std::string::npos ? std::string() : lines[i].substr(eq + 1));
  }
  std::vector<char*> argn, argv;
  for (size_t i = 0; i < names.size(); ++i) {
    argn.push_back(names[i].data());
    argv.push_back(values[i].data());
  }
  PluginInstance record{};
  ApplyEmbedParameters(&record, static_cast<int16_t>(argn.size() > 32767 ? 32767 : argn.size()), argn.data(),
                       argv.data(), CaseCompare, size % 2 == 0);
  if (strnlen(record.panelName, sizeof record.panelName) >= sizeof record.panelName) std::abort();
  if (record.flags & ~uint32_t(kFlagRequestControl | kFlagRunLocally)) std::abort();
  return 0;
}
