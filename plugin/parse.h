// What the plug-in reads from the page: the stream URL, the page's origin
// and the embed parameters. Every reader is bounded by the text's length
// and needs nothing of the platform (the fuzz target runs it alone).
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/plugin_instance.h"

// Where a stream URL points the engine: the host is `hostLength` bytes of
// the URL from `host`, or none (`host` null).
struct StreamServer {
  int32_t secure = 0;
  int32_t port = 80;
  const char* host = nullptr;
  size_t hostLength = 0;
};

// The server of a stream URL: secure when its fifth character is 's', then
// the host after the scheme's "http://" or "https://" up to '/', ':' or the
// end ("[...]" whole), and a port after ':' in 1..65535 in place of 80 or
// 443. A URL no longer than its scheme prefix has no host.
StreamServer ParseStreamURL(const char* url, size_t length);

// The same for an origin ("https://host:8443", a URL's leading part), with
// the scheme in any case: false unless it is http or https and has a host.
bool ParseOrigin(const char* text, size_t length, StreamServer* out);

// Same scheme, host (ignoring ASCII case) and port.
bool SameServer(const StreamServer& a, const StreamServer& b);

// Case-insensitive comparison of at most n characters, 0 when equal (the
// engine's StrNCaseCmp).
typedef int32_t (*CaseCompareProc)(const char* a, const char* b, int32_t n);

// Applies the embed parameters, in order, to a new record: the panel name
// (at most 255 characters), REQCTRL, RUNLOCALLY (only when `mayRunLocally`)
// and the library flag of SRC. True when RUNLOCALLY was asked for and not
// granted.
bool ApplyEmbedParameters(PluginInstance* record, int16_t argc, char* const* argn, char* const* argv,
                          CaseCompareProc compare, bool mayRunLocally);
