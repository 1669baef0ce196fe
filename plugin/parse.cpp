// Reading the page's texts. A stream URL comes with its length, which is
// trusted no further than its first zero byte; a port is read as digits
// only and must be a real port number.
#include "plugin/parse.h"

#include <cstring>

namespace {

// Turns text from the page into a server description or into settings on the instance record.
// ParseStreamURL and ParseOrigin differ in how they judge the scheme, then share ParseServer, and
// SameServer compares two of its results. Hosts are not copied: a StreamServer points into the
// text it was read from, so that text must outlive it. ApplyEmbedParameters works apart from these
// and writes straight to the record.
constexpr size_t kSchemeCheckLength = 4;

// A null text counts as empty, which lets the parsers go on without a null check of their own.
size_t BoundedLength(const char* text, size_t length) {
  if (!text) return 0;
  const void* end = std::memchr(text, '\0', length);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// The decimal port at text[0..length) as atoi reads it (blanks, a sign,
// digits), or 0 when it is no port from 1 to 65535.
int32_t ReadPort(const char* text, size_t length) {
  // Reading stops at the first character that is no digit, so "8443/a" gives 8443. No digits at
  // all give 0.
  size_t i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int32_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Leaving as soon as the value passes 65535 also keeps it from overflowing, however many
    // digits follow.
    if (value > 65535) return 0;
  }
  return negative ? 0 : value;
}

// The server after the scheme's prefix of a URL of n characters.
StreamServer ParseServer(const char* url, size_t n, bool secure) {
  StreamServer server;
  server.secure = secure ? 1 : 0;
  server.port = server.secure ? 443 : 80;
  size_t start = server.secure ? 8 : 7;
  if (n <= start) return server;
  size_t end = start;
  if (url[start] == '[') {
    // A bracketed address holds colons of its own.
    const void* close = std::memchr(url + start, ']', n - start);
    if (!close) return server;
    end = static_cast<size_t>(static_cast<const char*>(close) - url) + 1;
  } else {
    while (end < n && url[end] != '/' && url[end] != ':') ++end;
  }
  if (end == start) return server;
  server.host = url + start;
  server.hostLength = end - start;
  if (end < n && url[end] == ':') {
    // A 0 from ReadPort means no usable port, and the default stays.
    int32_t port = ReadPort(url + end + 1, n - end - 1);
    if (port != 0) server.port = port;
  }
  return server;
}

}  // namespace

StreamServer ParseStreamURL(const char* url, size_t length) {
  size_t n = BoundedLength(url, length);
  // The length test comes first so that a short or null URL is not read at index 4.
  return ParseServer(url, n, n > kSchemeCheckLength && url[kSchemeCheckLength] == 's');
}

// On false, `out` is unchanged if the scheme did not match, but is overwritten if only the host
// was missing.
bool ParseOrigin(const char* text, size_t length, StreamServer* out) {
  size_t n = BoundedLength(text, length);
  bool secure = StartsWithNoCase(text, n, "https://");
  if (!secure && !StartsWithNoCase(text, n, "http://")) return false;
  *out = ParseServer(text, n, secure);
  return out->host != nullptr;
}

bool SameServer(const StreamServer& a, const StreamServer& b) {
  if (a.secure != b.secure || a.port != b.port || !a.host || !b.host || a.hostLength != b.hostLength) return false;
  for (size_t i = 0; i < a.hostLength; ++i)
    if (Lower(a.host[i]) != Lower(b.host[i])) return false;
  return true;
}

// Names are compared over the given count, so a longer name with the same beginning matches too.
// For repeated parameters the last non-empty panel name wins, while a flag once set is not cleared
// by a later "no".
bool ApplyEmbedParameters(PluginInstance* record, int16_t argc, char* const* argn, char* const* argv,
                          CaseCompareProc compare, bool mayRunLocally) {
  bool refused = false;
  if (!argn || !argv || !compare) return false;
  auto isYes = [&](const char* value) {
    return value[0] && (compare(value, "yes", 3) == 0 || compare(value, "true", 4) == 0);
  };
  for (int16_t i = 0; i < argc; ++i) {
    const char* name = argn[i];
    const char* value = argv[i];
    if (!name || !value) continue;
    if (compare(name, "GXFPPYWNAME", 11) == 0) {
      if (value[0]) {
        // The cut at one less than the buffer size leaves room for the terminator.
        size_t n = strnlen(value, kPanelNameSize - 1);
        std::memcpy(record->panelName, value, n);
        record->panelName[n] = '\0';
      }
    } else if (compare(name, "REQCTRL", 7) == 0) {
      if (isYes(value)) record->flags |= kFlagRequestControl;
    } else if (compare(name, "RUNLOCALLY", 10) == 0) {
      if (isYes(value)) {
        if (mayRunLocally)
          record->flags |= kFlagRunLocally;
        else
          refused = true;
      }
    } else if (compare(name, "SRC", 3) == 0) {
      size_t n = std::strlen(value);
      // The length must exceed 4, so ".dwo" alone does not count, while "a.dwo" does.
      if (n > 4 && compare(value + n - 4, ".dwo", 4) == 0) record->libraryFlag = 1;
    }
  }
  return refused;
}
