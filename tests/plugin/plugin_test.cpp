// The browser plug-in, loaded by a stand-in browser run from the machine,
// with a stand-in engine whose call log is read back; and the plug-in's
// readers of page text, called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plat/pathmap.h"
#include "plat/strconv.h"
#include "plugin/messages.h"
#include "plugin/parse.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string kEngine = "C:\\Program Files\\Tervain\\Shared\\Vistrel Run-Time\\17.0\\gxrt.dll";
const std::string kBrowser = "C:\\Browser\\browser.exe";
const std::string kServer = "https://panels.example.com:8443";
const std::string kStream = kServer + "/panels/Tank.rpyw";
const std::string kMessage5 = "Failed loading Vistrel Run-Time Engine version 17.0.";

std::string Linux(const std::string& windowsPath) {
  std::string linux;
  EXPECT_TRUE(plat::MapPath(plat::FromUtf8(windowsPath), linux)) << windowsPath;
  return linux;
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const Lines& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The index of the first line starting with `prefix` at or after `from`; npos for none.
size_t Find(const Lines& lines, const std::string& prefix, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

// Every line starting with `prefix`, in order.
Lines All(const Lines& lines, const std::string& prefix) {
  Lines found;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) found.push_back(l);
  return found;
}

// The first line starting with `prefix`, "" for none.
std::string Line(const Lines& lines, const std::string& prefix) {
  size_t i = Find(lines, prefix);
  return i == std::string::npos ? "" : lines[i];
}

class PluginTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pluginPath_ = plat::ToUtf8(plat::WindowsPathFromLinux(PLUGIN_DLL));
    std::string browser = Linux(kBrowser);
    fs::create_directories(fs::path(browser).parent_path());
    fs::copy_file(tests::ChildPath("plugin_browser.exe"), browser);
  }

  void PlaceEngine(const std::string& script = "") {
    std::string to = Linux(kEngine);
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(std::string(PLUGIN_ENGINE_DIR) + "/gxrt.dll", to, fs::copy_options::overwrite_existing);
    tests::WriteFile(to + ".script", script);
  }
  // What the engine logged: "attach", "PostUserEvent -2 38 ...", "trace NPP_New", ...
  Lines EngineLog() {
    std::string log = Linux(kEngine) + ".log";
    return fs::exists(log) ? SplitLines(tests::ReadFile(log)) : Lines{};
  }

  // Runs the browser with its steps; its output, one line per browser call or result.
  Lines Browse(std::vector<std::string> steps) {
    steps.insert(steps.begin(), pluginPath_);
    tests::ChildResult result = tests::RunChild(Linux(kBrowser), steps);
    EXPECT_EQ(result.status, 0) << result.output;
    return SplitLines(result.output);
  }

  void ClearTrustedServers() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Vistrel Run-Time\\17.0", 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return;
    RegDeleteTreeW(key, L"TrustedServers");
    RegCloseKey(key);
  }

  void TrustServer(const std::string& origin) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervain\\Vistrel Run-Time\\17.0\\TrustedServers", 0,
                              nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, plat::FromUtf8(origin).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                             sizeof(wchar_t)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static std::string Snapshot(const std::string& name) {
    fs::create_directories(SETUP_SNAPSHOT_DIR);
    return std::string(SETUP_SNAPSHOT_DIR) + "/" + name;
  }

  std::string pluginPath_;
};

// A panel instance of the page at kServer, up to its window and stream.
const Lines kPanel = {"entry", "init", "origin", kServer, "new", "1", "1", "GXFPPYWNAME", "Tank"};

Lines Steps(Lines steps, const Lines& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST_F(PluginTest, PanelIsOpenedOnceWhenWindowAndStreamAreThereAndClosedOnDestroy) {
  struct Case {
    const char* what;
    Lines steps;
    const char* postedAfter;  // the trace of the handler that posts
    const char* path;         // of the file, as the engine has it then
  };
  const Case cases[] = {
      {"window first",
       {"window", "300", "120", "stream", kStream, "file", "C:\\Temp\\Tank.rpyw"},
       "trace NPP_StreamAsFile",
       "C:\\Temp\\Tank.rpyw"},
      {"stream first",
       {"stream", kStream, "window", "300", "120", "file", "C:\\Temp\\Tank.rpyw"},
       "trace NPP_SetWindow",
       "null"},
      {"file before the window",
       {"stream", kStream, "file", "C:\\Temp\\Tank.rpyw", "window", "300", "120"},
       "trace NPP_SetWindow",
       "C:\\Temp\\Tank.rpyw"},
  };
  PlaceEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Linux(kEngine) + ".log");
    Lines out = Browse(Steps(Steps(kPanel, c.steps), {"record", "destroy"}));
    EXPECT_EQ(Line(out, "NPP_NewStream"), "NPP_NewStream 0 stype=4");
    EXPECT_EQ(Count(out, "NPN_Status Downloading YW"), 1u);
    EXPECT_EQ(Line(out, "record"),
              "record state=0 error=0 flags=5 name=Tank host=panels.example.com port=8443 secure=1 library=0 kind=1 "
              "mode=1 window=ours top=browser");
    EXPECT_EQ(Line(out, "NPP_Destroy"), "NPP_Destroy 0");

    Lines log = EngineLog();
    EXPECT_EQ(Count(log, "PostUserEvent -2 38 "), 1u);
    EXPECT_EQ(Count(log, "PostUserEvent -2 39 "), 1u);
    size_t posted = Find(log, "PostUserEvent -2 38 ");
    ASSERT_NE(posted, std::string::npos);
    // Posted by the handler that completed the pair, and processed before it returned.
    size_t handler = posted;
    while (handler > 0 && log[handler].rfind("trace NPP_", 0) != 0) --handler;
    EXPECT_EQ(log[handler].rfind(c.postedAfter, 0), 0u) << log[handler];
    EXPECT_EQ(Find(log, "NPThreadFunc ", posted), posted + 2);
    // What the engine reads of the record: the server, and the window's top-level ancestor.
    std::string opened = Line(log, "event 38 ");
    EXPECT_NE(opened.find("panel=Tank host=panels.example.com port=8443 secure=1 flags=7 mode=1 kind=1"),
              std::string::npos)
        << opened;
    EXPECT_NE(opened.find(std::string("path=") + c.path + " top=set"), std::string::npos) << opened;
    // The close event, then the engine's end of it and the file's path.
    size_t closed = Find(log, "PostUserEvent -2 39 ");
    EXPECT_EQ(Find(log, "WAbortIfTracking"), closed - 1);
    EXPECT_NE(Find(log, "NPThreadFunc ", closed), std::string::npos);
    EXPECT_NE(Find(log, "FDestroyPath C:\\Temp\\Tank.rpyw", closed), std::string::npos);
    // The record's address is traced whole, as the engine sees it.
    std::string record = opened.substr(9, opened.find(' ', 9) - 9);
    EXPECT_GT(record.size(), 10u) << record;
    EXPECT_EQ(Line(log, "trace NPP_New: "), "trace NPP_New: " + record + " Tank");
    EXPECT_EQ(Line(log, "PostUserEvent -2 39 "), "PostUserEvent -2 39 " + record + " 0 0 0 0 0 1 1 0 0 0");
  }
}

TEST_F(PluginTest, EngineStartSetsOptionsAndStartsTheClient) {
  PlaceEngine();
  Browse({"entry", "init", "shutdown"});
  Lines log = EngineLog();
  const Lines expected = {"attach",
                          "GetPluginCompatVers",
                          "trace NPP_Initialize: LoadVistrelExportFuncPtr returned successfully",
                          "GetManagerLong 1 10",
                          "GetManagerLong 1 11",
                          "GetManagerLong 1 19",
                          "InitGXClient 3 0",
                          "WaitGXClientReady client",
                          "trace NPP_Initialize: NPInitGXClient called err = 0x0",
                          "trace NPP_Shutdown",
                          "detach"};
  // Shutting down leaves the engine loaded: it goes with the process.
  EXPECT_EQ(log, expected);
}

TEST_F(PluginTest, WithoutAnEngineEveryInstancePaintsMessage5) {
  Lines out = Browse({"entry",
                      "init",
                      "new",
                      "1",
                      "1",
                      "GXFPPYWNAME",
                      "Tank",
                      "window",
                      "300",
                      "120",
                      "new",
                      "1",
                      "1",
                      "GXFPPYWNAME",
                      "Pump",
                      "window",
                      "240",
                      "90",
                      "pump",
                      "png",
                      Snapshot("plugin_no_engine.png"),
                      "box",
                      kMessage5,
                      "use",
                      "0",
                      "box",
                      kMessage5,
                      "box",
                      "Failed loading Vistrel Run-Time Engine version %s.",
                      "record",
                      "stream",
                      kStream,
                      "file",
                      "C:\\Temp\\Tank.rpyw",
                      "destroy"});
  EXPECT_EQ(Count(out, "box differs in 0 pixels"), 2u);
  EXPECT_EQ(Count(out, "box differs in "), 3u);  // another text would show
  EXPECT_EQ(Line(out, "png"), "png written");
  EXPECT_EQ(Line(out, "record"),
            "record state=0 error=0 flags=0 name= host=null port=0 secure=0 library=0 kind=0 mode=0 window=ours "
            "top=null");
  // At the stream's end the status line says it too.
  EXPECT_EQ(Line(out, "NPN_Status Failed"), "NPN_Status " + kMessage5);
  EXPECT_EQ(Line(out, "NPP_Destroy"), "NPP_Destroy 0");
}

TEST_F(PluginTest, MessagesAreDrawnFromTheCodePageOfTheirLanguage) {
  // Japanese, whose table holds code page 932 bytes, on a machine of code page 1252.
  SetMachineIni("[Locale]\nUserLocale=0x0411\n");
  Lines out = Browse({"entry", "init", "new", "1", "1", "GXFPPYWNAME", "Tank", "window", "300", "120", "pump", "png",
                      Snapshot("plugin_no_engine_japanese.png"), "box",
                      "Vistrel Run Time Engine バージョン 17.0のロードに失敗しました。"});
  EXPECT_EQ(Line(out, "box"), "box differs in 0 pixels");
}

TEST_F(PluginTest, EngineStartFailuresShowTheirMessage) {
  struct Case {
    const char* what;
    const char* script;
    const char* hide;  // an export hidden from the plug-in
    const char* message;
    bool clientStopped;
  };
  const Case cases[] = {
      {"no version export", "", "GetPluginCompatVers",
       "The installed Vistrel Run-Time Engine does not support this plug-in.\\nYou need to have Vistrel Run-Time "
       "Engine "
       "version 17.0 installed on your machine.",
       false},
      {"engine too old", "compat 17007FFF 17008001\n", nullptr,
       "The installed Vistrel Run-Time Engine 17.0 does not support this plug-in.\\nYou need to have Vistrel Run-Time "
       "Engine version 17.0 installed on your machine.",
       false},
      {"plug-in too old", "compat 17008000 17110205\n", nullptr,
       "The installed Vistrel Run-Time Engine 17.0 does not support this plug-in.\\nYou need to have Vistrel Plug-in "
       "version 17.1.1d5 installed on your machine.",
       false},
      {"an export missing", "", "WWantsKey", "Failed loading functions from Vistrel Run Time Engine.", false},
      {"client fails", "init 3\n", nullptr, "Failed initializing Vistrel Plug-in Client.", true},
      {"no client", "noclient\n", nullptr, "Failed initializing Vistrel Plug-in Client.", false},
      {"client never ready", "ready 1\n", nullptr, "Failed initializing Vistrel Plug-in Client.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceEngine(c.script);
    fs::remove(Linux(kEngine) + ".log");
    Lines steps = {"entry"};
    if (c.hide) steps.insert(steps.end(), {"hide", c.hide});
    Lines out = Browse(Steps(steps, {"init", "new", "1", "1", "GXFPPYWNAME", "Tank", "window", "300", "120", "stream",
                                     kStream, "file", "C:\\Temp\\Tank.rpyw", "destroy"}));
    EXPECT_EQ(Line(out, "NPN_Status Finished"), "");
    EXPECT_EQ(Count(out, "NPN_Status " + std::string(c.message)), 1u) << Line(out, "NPN_Status The");
    Lines log = EngineLog();
    // The engine is let go at once, and nothing more reaches it.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "detach");
    EXPECT_EQ(Count(log, "UninitGXClient client"), c.clientStopped ? 1u : 0u);
    EXPECT_EQ(Count(log, "trace NPP_Shutdown called"), c.clientStopped ? 1u : 0u);
    EXPECT_EQ(Count(log, "PostUserEvent"), 0u);
    EXPECT_EQ(Count(log, "NPThreadFunc"), 0u);
  }
}

TEST_F(PluginTest, EngineVersionsAtTheLimitsAreAccepted) {
  PlaceEngine("compat 17008000 17008001\n");
  Lines out = Browse(Steps(kPanel, {"window", "300", "120", "stream", kStream, "file", "C:\\Temp\\Tank.rpyw"}));
  EXPECT_EQ(Line(out, "NPN_Status Finished"), "NPN_Status Finished Downloading");
  EXPECT_EQ(Count(EngineLog(), "PostUserEvent -2 38 "), 1u);
}

TEST_F(PluginTest, EngineGoesOnlyToThePageServerOrATrustedOne) {
  struct Case {
    const char* what;
    std::string origin;  // "-": the browser tells none
    std::string stream;
    const char* trusted;
    bool opened;
  };
  const Case cases[] = {
      {"the page's own server, any case", "https://Panels.Example.com:8443", kStream, nullptr, true},
      {"default port written out", "https://panels.example.com", "https://panels.example.com:443/a.rpyw", nullptr,
       true},
      {"another server", "https://www.example.com", kStream, nullptr, false},
      {"another port", "https://panels.example.com", kStream, nullptr, false},
      {"plain http of the same host", "https://panels.example.com:8443", "http://panels.example.com:8443/a", nullptr,
       false},
      {"no origin told", "-", kStream, nullptr, false},
      {"another server, trusted", "https://www.example.com", kStream, "https://panels.example.com:8443", true},
      {"trusted without its port", "-", "https://panels.example.com/a.rpyw", "HTTPS://panels.example.com/", true},
      {"no scheme the engine speaks", "ftp://panels.example.com", "ftp://panels.example.com/a", nullptr, false},
  };
  PlaceEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearTrustedServers();
    if (c.trusted) TrustServer(c.trusted);
    fs::remove(Linux(kEngine) + ".log");
    Lines out = Browse({"entry", "init", "origin", c.origin, "new", "1", "1", "GXFPPYWNAME", "Tank", "window", "300",
                        "120", "stream", c.stream, "file", "C:\\Temp\\Tank.rpyw", "pump", "record", "destroy"});
    Lines log = EngineLog();
    EXPECT_EQ(Count(log, "PostUserEvent -2 38 "), c.opened ? 1u : 0u);
    EXPECT_EQ(Count(log, "PostUserEvent -2 39 "), c.opened ? 1u : 0u);
    if (!c.opened) {
      EXPECT_EQ(Line(out, "NPN_Status Vistrel"), "NPN_Status Vistrel Plug-in unknown error.");
      EXPECT_NE(Line(out, "record").find(" error=4 "), std::string::npos) << Line(out, "record");
      EXPECT_NE(Line(out, "record").find(" host=null "), std::string::npos) << Line(out, "record");
      EXPECT_EQ(Count(log, "FTextToPath"), 0u);
      EXPECT_EQ(Count(log, "FDestroyPath"), 0u);
      EXPECT_EQ(Count(log, "trace NPP_NewStream: refused: "), 1u);
    }
  }
}

TEST_F(PluginTest, OnlyATrustedPageRunsItsPanelLocally) {
  PlaceEngine();
  const Lines local = {"new", "1", "3", "GXFPPYWNAME", "Tank", "RUNLOCALLY", "Yes", "REQCTRL", "true"};
  // An untrusted page: the request is dropped; the rest goes on.
  Lines out = Browse(Steps({"entry", "init", "origin", kServer},
                           Steps(local, {"stream", kStream, "window", "300", "120", "record", "destroy"})));
  EXPECT_NE(Line(out, "record").find(" flags=13 "), std::string::npos) << Line(out, "record");  // 1, 4, 8
  Lines log = EngineLog();
  EXPECT_EQ(Count(log, "trace NPP_New: RUNLOCALLY refused"), 1u);
  EXPECT_EQ(Count(log, "PostUserEvent -2 38 "), 1u);

  // A trusted one: run locally, the panel waits for the file, not the server.
  fs::remove(Linux(kEngine) + ".log");
  TrustServer(kServer);
  out = Browse(
      Steps({"entry", "init", "origin", kServer}, Steps(local, {"stream", kStream, "window", "300", "120", "record",
                                                                "file", "C:\\Temp\\Tank.rpyw", "record", "destroy"})));
  EXPECT_NE(Line(out, "record").find(" flags=30 "), std::string::npos) << Line(out, "record");  // 2, 4, 8, 16
  log = EngineLog();
  size_t posted = Find(log, "PostUserEvent -2 38 ");
  ASSERT_NE(posted, std::string::npos);
  EXPECT_GT(posted, Find(log, "FTextToPath C:\\Temp\\Tank.rpyw"));
  EXPECT_NE(Line(log, "event 38 ").find(" flags=31 "), std::string::npos) << Line(log, "event 38 ");
}

TEST_F(PluginTest, MissingPanelNameIsAnInstanceErrorInTheUserLanguage) {
  struct Case {
    const char* what;
    const char* locale;
    const char* status;  // as the browser prints the bytes
  };
  const Case cases[] = {
      {"English", "0x0409", "Error: Could not find GXFPPYWNAME parameter in the OBJECT/EMBED tag."},
      {"Traditional Chinese reads English", "0x0404",
       "Error: Could not find GXFPPYWNAME parameter in the OBJECT/EMBED tag."},
      {"Simplified Chinese, code page 936", "0x0804",
       "\\xb4\\xed\\xce\\xf3: "
       "\\xce\\xde\\xb7\\xa8\\xd4\\xdaOBJECT/EMBED\\xb1\\xea\\xc7\\xa9\\xd6\\xd0\\xd5\\xd2\\xb5\\xbd"
       "GXFPPYWNAME\\xb2\\xce\\xca\\xfd\\xa1\\xa3"},
      {"French, code page 1252", "0x040C",
       "Erreur : impossible de trouver le param\\xe8tre GXFPPYWNAME dans le tag OBJECT/EMBED."},
  };
  PlaceEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMachineIni(std::string("[Locale]\nUserLocale=") + c.locale + "\n");
    fs::remove(Linux(kEngine) + ".log");
    Lines out =
        Browse({"entry",  "init",     "origin", kServer, "new", "1",      "2",     "GXFPPYWNAME", "",
                "SRC",    "Tank.dwo", "window", "300",   "120", "stream", kStream, "file",        "C:\\Temp\\Tank.rpyw",
                "record", "destroy"});
    size_t file = Find(out, "> file");
    ASSERT_NE(file, std::string::npos);
    EXPECT_EQ(out[Find(out, "NPN_Status", file)], std::string("NPN_Status ") + c.status);
    EXPECT_NE(Line(out, "record").find(" error=11 "), std::string::npos) << Line(out, "record");
    Lines log = EngineLog();
    EXPECT_EQ(Count(log, "PostUserEvent"), 0u);
    EXPECT_EQ(Count(log, "FTextToPath"), 0u);
  }
}

TEST_F(PluginTest, DownloadProgressIsABoxWithABar) {
  // 37.5 percent of 2048 bytes, from the engine.
  PlaceEngine("progress 37.5 2048\n");
  Lines out = Browse(
      Steps(kPanel, {"window", "300", "120", "stream", kStream, "pump", "png", Snapshot("plugin_downloading.png"),
                     "box", "Downloading panel.\\n37.50% of 2048 bytes.", "bar"}));
  // The box is the text's; the bar below it is 10 pixels high, 30 percent in
  // from each side of the inner box (1..299), and filled for 37.5 percent of
  // its inner width.
  const int left = static_cast<int>(1 + 0.3 * 298), right = static_cast<int>(299 - 0.3 * 298);
  const int filled = static_cast<int>(left + 1 + 37.5 * 0.01 * ((right - 1) - (left + 1)));
  std::string bar = Line(out, "bar ");
  int frame[4], fill[4];
  ASSERT_EQ(std::sscanf(bar.c_str(), "bar %d %d %d %d fill %d %d %d %d", &frame[0], &frame[1], &frame[2], &frame[3],
                        &fill[0], &fill[1], &fill[2], &fill[3]),
            8)
      << bar;
  EXPECT_EQ(frame[0], left);
  EXPECT_EQ(frame[2], right - 1);
  EXPECT_EQ(frame[3] - frame[1] + 1, 10);
  EXPECT_EQ(fill[0], left + 1);
  EXPECT_EQ(fill[2], filled - 1);
  EXPECT_EQ(fill[1], frame[1] + 1);
  EXPECT_EQ(fill[3], frame[3] - 1);
  // Nothing but the bar differs from the box of that text.
  std::string box = Line(out, "box differs");
  int n, x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(box.c_str(), "box differs in %d pixels from %d,%d to %d,%d", &n, &x0, &y0, &x1, &y1), 5) << box;
  EXPECT_EQ(x0, frame[0]);
  EXPECT_EQ(y0, frame[1]);
  EXPECT_EQ(x1, frame[2]);
  EXPECT_EQ(y1, frame[3]);
}

TEST_F(PluginTest, EngineErrorsShowAndTheirPanelsAreNotClosed) {
  struct Case {
    const char* what;
    Lines later;  // what the engine writes into the record once the panel is open
    const char* shown;
  };
  const Case cases[] = {
      {"connection broken", {"later", "state", "3"}, "The connection with the server has been broken."},
      {"engine error code", {"later", "error", "12"}, "Remote panel error 12."},
      {"engine error text", {"later", "error", "12", "later", "text", "The panel is gone."}, "The panel is gone."},
  };
  PlaceEngine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Linux(kEngine) + ".log");
    Lines steps = Steps(kPanel, {"window", "300", "120", "stream", kStream, "file", "C:\\Temp\\Tank.rpyw"});
    Lines out = Browse(Steps(Steps(steps, c.later), {"pump", "box", c.shown, "destroy"}));
    EXPECT_EQ(Line(out, "box"), "box differs in 0 pixels");
    Lines log = EngineLog();
    EXPECT_EQ(Count(log, "PostUserEvent -2 38 "), 1u);
    EXPECT_EQ(Count(log, "PostUserEvent -2 39 "), 0u);
    EXPECT_EQ(Count(log, "FDestroyPath C:\\Temp\\Tank.rpyw"), 1u);
  }
}

TEST_F(PluginTest, NewWindowHandleTakesTheProcedureAlong) {
  PlaceEngine();
  // Without a panel name the instance paints its error: on the new window only.
  // The first window record comes without a handle, which the browser writes in later.
  Lines out = Browse({"entry", "init", "new", "1", "0", "emptywindow", "window", "300", "120", "procs", "rewindow",
                      "procs", "pump", "box", "Error: Could not find GXFPPYWNAME parameter in the OBJECT/EMBED tag.",
                      "destroy", "procs"});
  EXPECT_EQ(All(out, "procs"), (Lines{"procs plugin", "procs own plugin", "procs own own"}));
  EXPECT_EQ(Line(out, "box"), "box differs in 0 pixels");
  // The handle written in, and the new one.
  Lines log = EngineLog();
  EXPECT_EQ(Count(log, "trace NPP_SetWindow: window->window changed: x = 0xa, y = 0xa, height = 0x78, width = 0x12c"),
            2u);
}

TEST_F(PluginTest, Printing) {
  PlaceEngine();
  Lines out = Browse(Steps(kPanel, {"window", "300", "120", "print", "200", "80", "printfull", "printbad"}));
  EXPECT_EQ(Line(out, "NPP_Print pluginPrinted"), "NPP_Print pluginPrinted=0");
  Lines log = EngineLog();
  // The running panel prints itself; a full page and a dead printer context don't reach it.
  EXPECT_EQ(Count(log, "FPBrowserPluginDrawForPrinting"), 1u);
  EXPECT_NE(Line(log, "FPBrowserPluginDrawForPrinting").find(" 200x80"), std::string::npos);
  EXPECT_EQ(Count(log, "trace NPDrawForPrinting: invalid HDC !!"), 1u);
  EXPECT_EQ(Count(log, "trace NPP_Print"), 3u);

  // Without an engine the page gets the message.
  fs::remove(Linux(kEngine));
  out = Browse(Steps(
      kPanel, {"window", "300", "120", "print", "300", "120", "printpng", Snapshot("plugin_printed_no_engine.png")}));
  EXPECT_EQ(Line(out, "png"), "png written");
}

TEST_F(PluginTest, EntryPointsAndTheBrowserTable) {
  PlaceEngine();
  Lines out = Browse({"entrynull", "initnull", "version", "0x0100", "entry", "init", "version",
                      "8",         "init",     "init",    "new",    "1",     "1",    "GXFPPYWNAME",
                      "Tank",      "writes",   "nomem",   "new",    "1",     "0",    "nullinstance"});
  EXPECT_EQ(All(out, "NP_GetEntryPoints"), (Lines{"NP_GetEntryPoints 3", "NP_GetEntryPoints 0"}));
  EXPECT_EQ(All(out, "version=")[1], "version=17 size=120 event=null");
  EXPECT_EQ(All(out, "NP_Initialize"),
            (Lines{"NP_Initialize 3", "NP_Initialize 8", "NP_Initialize 0", "NP_Initialize 0"}));
  // A browser before minor version 9 gets no URL-notification handler.
  EXPECT_EQ(All(out, "urlnotify=")[2], "urlnotify=null javaClass=null");
  EXPECT_EQ(Line(out, "NPP_WriteReady"), "NPP_WriteReady 0xFFFFFFF");
  EXPECT_EQ(Line(out, "NPP_Write "), "NPP_Write 100");
  EXPECT_EQ(All(out, "NPP_DestroyStream"), (Lines{"NPP_DestroyStream 0", "NPP_DestroyStream 2"}));
  EXPECT_EQ(All(out, "NPP_New "), (Lines{"NPP_New 0", "NPP_New 5", "NPP_New 2"}));
  // No instance: 2 from each handler that answers; an instance without a record is destroyed.
  size_t none = Find(out, "> nullinstance");
  ASSERT_NE(none, std::string::npos);
  EXPECT_EQ(Lines(out.begin() + static_cast<long>(none) + 2, out.end()),
            (Lines{"NPP_Destroy 2", "NPP_SetWindow 2", "NPP_NewStream 2", "NPP_Destroy 0", "NPN_MemFree",
                   "at exit NPP_Destroy 0"}));
  // The engine is started once per loaded plug-in.
  Lines log = EngineLog();
  EXPECT_EQ(Count(log, "InitGXClient"), 1u);
  EXPECT_EQ(Count(log, "trace NPP_Initialize: Vistrel run time library has already been loaded!"), 1u);
}

TEST_F(PluginTest, BrowserKindModeAndStreamType) {
  PlaceEngine();
  Lines out = Browse({"entry",
                      "init",
                      "origin",
                      kServer,
                      "ua",
                      "-",
                      "new",
                      "1",
                      "1",
                      "GXFPPYWNAME",
                      "A",
                      "record",
                      "ua",
                      "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)",
                      "new",
                      "2",
                      "1",
                      "GXFPPYWNAME",
                      "B",
                      "record",
                      "stream",
                      kStream,
                      "application/x-vistrelrpyw170-rpyw170",
                      "ua",
                      "Mozilla/5.0 (compatible; Konqueror/4.5)",
                      "new",
                      "1",
                      "1",
                      "GXFPPYWNAME",
                      "C",
                      "record",
                      "stream",
                      kStream,
                      "application/x-other"});
  Lines records = All(out, "record ");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[0].find(" kind=3 mode=1 "), std::string::npos) << records[0];
  EXPECT_NE(records[1].find(" kind=2 mode=2 "), std::string::npos) << records[1];
  EXPECT_NE(records[2].find(" kind=3 mode=1 "), std::string::npos) << records[2];
  // Another stream type is only a warning.
  EXPECT_EQ(All(out, "NPP_NewStream"), (Lines{"NPP_NewStream 0 stype=4", "NPP_NewStream 0 stype=4"}));
  EXPECT_EQ(All(EngineLog(), "trace NPP_NewStream: WARNING"),
            (Lines{"trace NPP_NewStream: WARNING: Incorrect MIME type: application/x-other"}));
}

TEST(PluginParse, StreamURL) {
  struct Case {
    const char* url;
    size_t length;  // 0: the whole text
    const char* host;
    int32_t port, secure;
  };
  const Case cases[] = {
      {"https://panels.example.com:8443/panels/Tank.rpyw", 0, "panels.example.com", 8443, 1},
      {"http://panels.example.com/a", 0, "panels.example.com", 80, 0},
      {"http://panels.example.com:0/a", 0, "panels.example.com", 80, 0},
      {"https://panels.example.com", 0, "panels.example.com", 443, 1},
      {"https://h:-8443/", 0, "h", 443, 1},
      {"https://h:65536/", 0, "h", 443, 1},
      {"https://h:65535/", 0, "h", 65535, 1},
      {"https://h:4294967297/", 0, "h", 443, 1},
      {"https://h: 81x", 0, "h", 81, 1},
      {"https://[::1]:8443/a", 0, "[::1]", 8443, 1},
      {"https://[::1", 0, nullptr, 443, 1},
      {"https://", 0, nullptr, 443, 1},
      {"http://", 0, nullptr, 80, 0},
      {"https", 0, nullptr, 443, 1},
      {"http", 0, nullptr, 80, 0},
      {"https://h/", 0, "h", 443, 1},
      {"https://:8443/", 0, nullptr, 443, 1},
      // Read no further than the length given, nor past a zero byte.
      {"https://panels.example.com:8443", 20, "panels.examp", 443, 1},
      {"https://ab\0cd", 13, "ab", 443, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    size_t length = c.length ? c.length : std::strlen(c.url);
    std::vector<char> copy(c.url, c.url + length);  // nothing after it to read
    StreamServer s = ParseStreamURL(copy.data(), copy.size());
    if (c.host) {
      ASSERT_NE(s.host, nullptr);
      EXPECT_EQ(std::string(s.host, s.hostLength), c.host);
    } else {
      EXPECT_EQ(s.host, nullptr);
    }
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.secure, c.secure);
  }
}

int32_t CaseCompare(const char* a, const char* b, int32_t n) { return strncasecmp(a, b, static_cast<size_t>(n)); }

TEST(PluginParse, EmbedParameters) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> parameters;
    bool mayRunLocally;
    const char* name;
    uint32_t flags;
    int32_t library;
    bool refused;
  };
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"names in any case, longer names too",
       {{"gxfppywname", "Tank"}, {"ReqCtrlX", "Yes"}, {"src", "a.DWO"}},
       false,
       "Tank",
       8,
       1,
       false},
      {"REQCTRL TRUE", {{"REQCTRL", "TRUE"}}, false, "", 8, 0, false},
      {"REQCTRL 1 or empty", {{"REQCTRL", "1"}, {"REQCTRL", ""}}, false, "", 0, 0, false},
      {"REQCTRL ye", {{"REQCTRL", "ye"}}, false, "", 0, 0, false},
      {"RUNLOCALLY refused", {{"RUNLOCALLY", "yes"}}, false, "", 0, 0, true},
      {"RUNLOCALLY granted", {{"RUNLOCALLY", "true"}}, true, "", 16, 0, false},
      {"the suffix alone is no library", {{"SRC", ".dwo"}}, false, "", 0, 0, false},
      {"later name replaces, empty leaves",
       {{"GXFPPYWNAME", "A"}, {"GXFPPYWNAME", "B"}, {"GXFPPYWNAME", ""}},
       false,
       "B",
       0,
       0,
       false},
      {"short name matches nothing",
       {{"GXFP", "A"}, {"SR", "a.dwo"}, {nullptr, "x"}, {"SRC", nullptr}},
       false,
       "",
       0,
       0,
       false},
      {"name cut at 255", {{"GXFPPYWNAME", longName.c_str()}}, false, nullptr, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginInstance record{};
    std::vector<char*> names, values;
    for (auto& [n, v] : c.parameters) {
      names.push_back(const_cast<char*>(n));
      values.push_back(const_cast<char*>(v));
    }
    bool refused = ApplyEmbedParameters(&record, static_cast<int16_t>(names.size()), names.data(), values.data(),
                                        CaseCompare, c.mayRunLocally);
    EXPECT_EQ(std::string(record.panelName), c.name ? c.name : longName.substr(0, 255));
    EXPECT_EQ(record.flags, c.flags);
    EXPECT_EQ(record.libraryFlag, c.library);
    EXPECT_EQ(refused, c.refused);
  }
  PluginInstance record{};
  EXPECT_FALSE(ApplyEmbedParameters(&record, -1, nullptr, nullptr, CaseCompare, true));
}

TEST(PluginParse, VersionText) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x17008001, "17.0"},  {0x17010205, "17.0.1d5"}, {0x07108000, "7.1"},  {0x17000450, "17.0a50"},
      {0x17000600, "17.0b"}, {0x17000601, "17.0b1"},   {0x17000300, "17.0"}, {0x00000000, "0.0"},
  };
  for (auto& [version, text] : cases) {
    char out[32];
    FormatVersionText(version, out, sizeof out);
    EXPECT_STREQ(out, text) << std::hex << version;
  }
}

}  // namespace
