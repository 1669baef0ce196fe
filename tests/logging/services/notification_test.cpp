#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "logging/bstr_variant.h"
#include "logging/errors.h"
#include "logging/notification_client.h"
#include "support/machine_test.h"
#include "windows.h"

using namespace OstraToolbox;

namespace {

constexpr char kUpdatesFolder[] = "drive_c/Program Files (x86)/Tervain/Updates";
constexpr wchar_t kUpdatesWindows[] = L"C:\\Program Files (x86)\\Tervain\\Updates";
// Where the stand-in bootstrapper says the notification library lies.
constexpr char kCoreFolder[] = "drive_c/Program Files/Tervain/Notifications";

// The toolbox error code of what the call raises; 0 when it raises nothing.
template <typename Call>
int RaisedCode(Call call) {
  try {
    call();
  } catch (...) {
    return HandleCurrentException();
  }
  return 0;
}

class NotificationTest : public tests::MachineTest {
 protected:
  void TearDown() override {
    UnloadAlertcore();
    UnloadAlertupdates();
    SetBstrConversionCodePage(CP_THREAD_ACP);  // the open calls change it
    MachineTest::TearDown();
  }
  // Copies a built stand-in into a machine folder that only its owner
  // (the administrator running the tests) can write.
  void Install(const char* built, const std::string& folder, const char* name) {
    WriteMachineFile(folder + "/" + name, tests::ReadFile(built));
    std::string path = MachinePath("drive_c");
    for (size_t at = 0; at != std::string::npos;) {
      size_t next = folder.find('/', at + 1);
      path = MachinePath(folder.substr(0, next));
      chmod(path.c_str(), 0755);
      at = next;
    }
    chmod((path + "/" + name).c_str(), 0644);
  }
};

TEST_F(NotificationTest, BstrAndVariantConversions) {
  std::wstring text = L"old";
  VARIANT v;
  InitVariant(&v);
  EXPECT_EQ(StringFromVariant(&v, text), 0);
  EXPECT_EQ(text, L"");
  text = L"old";
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  EXPECT_EQ(StringFromVariant(&v, text), 0);
  EXPECT_EQ(text, L"");
  EXPECT_EQ(VariantFromString(L"abc", nullptr), 0);
  EXPECT_EQ(VariantFromStringIfOk(5, L"abc", &v), 5);
  EXPECT_EQ(VariantFromString(std::wstring(L"abc\0def", 7), &v), 0);
  ASSERT_EQ(v.vt, VT_BSTR);
  StringFromVariant(&v, text);
  EXPECT_EQ(text, L"abc");
  VariantClear(&v);

  // The output is written, never freed first: start it at a stale value.
  wchar_t stale[] = L"x";
  BSTR bstr = stale;
  EXPECT_EQ(BstrFromMultiByte(static_cast<const char*>(nullptr), &bstr), 0);
  EXPECT_EQ(bstr, nullptr);
  EXPECT_EQ(BstrFromMultiByte("abc", &bstr, 0), 0);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 0u);
  SysFreeString(bstr);

  UINT saved = GetBstrConversionCodePage();
  EXPECT_EQ(saved, static_cast<UINT>(CP_THREAD_ACP));
  SetBstrConversionCodePage(1252);
  EXPECT_EQ(BstrFromMultiByte(std::string("caf\xe9"), &bstr), 0);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(std::wstring(bstr, SysStringLen(bstr)), L"caf\u00e9");
  SysFreeString(bstr);
  // A conversion the system refuses comes back as an error code, not a throw.
  SetBstrConversionCodePage(4711);
  bstr = stale;
  EXPECT_EQ(BstrFromMultiByte("abc", &bstr), kErrorWindows);
  EXPECT_EQ(bstr, nullptr);
  SetBstrConversionCodePage(saved);
}

TEST_F(NotificationTest, HostDrivesTheStandInLibraries) {
  Install(ALERTUPDATES_STANDIN, kUpdatesFolder, "alertupdates.dll");
  Install(ALERTCORE_STANDIN, kCoreFolder, "alertcore.dll");
  const wchar_t kVersion[] = L"12.0.100.7";

  bool ok = false;
  AlertupdatesFunctions* updates = LoadAlertupdates(kUpdatesWindows, ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(updates, nullptr);
  PhoneHomeSession session = 0;
  ASSERT_EQ(WsOpen2(*updates, L"ZEQIF", kVersion, L"OSTRAINSTALLER", kVersion, 1041, 0, &session), 0);
  // The open call set the conversion code page from the language.
  EXPECT_EQ(GetBstrConversionCodePage(), 932u);
  EXPECT_EQ(PingServer(*updates, session, 30000), 0);
  ASSERT_EQ(WsStartPhoneHomeUpdate(*updates, session), 0);
  int polls = 1;
  while (WsCheckPhoneHomeUpdate(*updates, session) == 1) ++polls;
  EXPECT_EQ(polls, 3);
  std::wstring folder;
  ASSERT_EQ(WsGetPathToDll(*updates, session, folder), 0);
  EXPECT_EQ(folder, L"C:\\Program Files\\Tervain\\Notifications");
  EXPECT_EQ(WsClose(*updates, session), 0);
  // An export the library lacks raises at its first call, not at load time.
  EXPECT_EQ(RaisedCode([&] { WsOpen(*updates, L"ZEQIF", kVersion, L"OSTRAINSTALLER", kVersion, 1033, &session); }),
            kErrorWindows);

  AlertcoreFunctions* core = LoadAlertcore(folder, ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(core, nullptr);
  session = 0;
  ASSERT_EQ(WsPhoneHomeOpen2(*core, L"ZEQIF", kVersion, L"{DIST}", 101, L"OSTRAINSTALLER", kVersion, 1033, 4,
                             &session),
            0);
  EXPECT_EQ(GetBstrConversionCodePage(), 1252u);
  EXPECT_EQ(PingServer(*core, session, 30000), 0);
  EXPECT_EQ(SetInstallingProduct(*core, session, L"PRODUCT", L"1.0"), 0);
  EXPECT_EQ(SetInstallingDistribution(*core, session, L"{DIST}", L"2.0.0.0", L"1033,1031"), 0);
  ASSERT_EQ(StartGetNotifications(*core, session), 0);
  while (CheckGetNotifications(*core, session) == 1) {
  }
  int32_t count = -1;
  ASSERT_EQ(GetProductMessageCount(*core, session, L"PRODUCT", L"1.0", &count), 0);
  ASSERT_EQ(count, 2);
  std::wstring ids[2], title = L"old", body, url;
  for (int32_t i = 0; i < count; ++i) ASSERT_EQ(GetProductMessageId(*core, session, L"PRODUCT", L"1.0", i, ids[i]), 0);
  EXPECT_EQ(ids[0], L"PRODUCT-0");
  EXPECT_EQ(GetMessageTitle(*core, session, ids[0].c_str(), title), 0);
  EXPECT_EQ(title, L"Title PRODUCT-0");
  EXPECT_EQ(GetMessageBody(*core, session, ids[0].c_str(), body), 0);
  EXPECT_EQ(body, L"Body PRODUCT-0");
  EXPECT_EQ(GetMessageUrl(*core, session, ids[0].c_str(), url), 0);
  EXPECT_EQ(url, L"https://example.com/PRODUCT-0");
  int32_t severity = 0;
  EXPECT_EQ(GetMessageSeverity(*core, session, ids[0].c_str(), &severity), 0);
  EXPECT_EQ(severity, 2);
  // The library leaves the VARIANT empty: an empty title, the call's status.
  EXPECT_EQ(GetMessageTitle(*core, session, ids[1].c_str(), title), 0);
  EXPECT_EQ(title, L"");
  ASSERT_EQ(GetDistributionMessageCount(*core, session, L"{DIST}", L"2.0.0.0", L"1033,1031", &count), 0);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(GetDistributionMessageId(*core, session, L"{DIST}", L"2.0.0.0", L"1033,1031", 0, ids[0]), 0);
  EXPECT_EQ(ids[0], L"DIST-0");
  EXPECT_EQ(RaisedCode([&] { GetSuiteMessageCount(*core, session, L"S", L"1", L"1033", &count); }), kErrorWindows);
  EXPECT_EQ(WsPhoneHomeClose(*core, session), 0);
}

TEST_F(NotificationTest, LoadingReusesRefusesAndKeepsThePreviousTable) {
  Install(ALERTCORE_STANDIN, kCoreFolder, "alertcore.dll");
  bool ok = false, loaded = true;
  UnloadAlertcore();  // nothing loaded: nothing happens
  EXPECT_EQ(GetAlertcoreFunctions(loaded), nullptr);
  EXPECT_FALSE(loaded);

  AlertcoreFunctions* core = LoadAlertcore(L"C:\\Program Files\\Tervain\\Notifications", ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(LoadAlertcore(L"c:\\PROGRAM FILES\\tervain\\notifications", ok), core);
  EXPECT_TRUE(ok);

  // Folders that fail: none at all (no bare-name load), one without the
  // library, and ones that others than administrators could write.
  WriteMachineFile("drive_c/Users/User/AppData/Local/Alerts/alertcore.dll", tests::ReadFile(ALERTCORE_STANDIN));
  Install(ALERTCORE_STANDIN, "drive_c/ProgramData/Tervain/Open", "alertcore.dll");
  chmod(MachinePath("drive_c/ProgramData/Tervain").c_str(), 0777);
  Install(ALERTCORE_STANDIN, "drive_c/Program Files (x86)/Tervain/Shared", "alertcore.dll");
  chmod(MachinePath("drive_c/Program Files (x86)/Tervain/Shared/alertcore.dll").c_str(), 0666);
  const wchar_t* const refused[] = {
      L"",
      L"C:\\Program Files\\Tervain",
      L"C:\\Users\\User\\AppData\\Local\\Alerts",
      L"C:\\Program Files\\Tervain\\Notifications\\..\\..\\..\\Users\\User\\AppData\\Local\\Alerts",
      L"C:\\ProgramData\\Tervain\\Open",
      L"C:\\Program Files (x86)\\Tervain\\Shared",
  };
  for (const wchar_t* folder : refused) {
    ok = true;
    EXPECT_EQ(LoadAlertcore(folder, ok), nullptr) << folder;
    EXPECT_FALSE(ok) << folder;
    // The table loaded before stays, and so does its folder.
    EXPECT_EQ(GetAlertcoreFunctions(loaded), core);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(LoadAlertcore(L"C:\\Program Files\\Tervain\\Notifications", ok), core);
  }

  UnloadAlertcore();
  EXPECT_EQ(GetAlertcoreFunctions(loaded), nullptr);
  EXPECT_FALSE(loaded);
  // A later load from a good folder succeeds.
  EXPECT_NE(LoadAlertcore(L"C:\\Program Files\\Tervain\\Notifications", ok), nullptr);
  EXPECT_TRUE(ok);
}

}  // namespace
