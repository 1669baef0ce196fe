// The command-line parser: one table of command lines and what each sets.
#include "app/cmd_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/installer_app.h"
#include "support/machine_test.h"

namespace {

// Hands the arguments to the parser as the class library does: "/" or "-"
// marks an option (and is removed), the last one is flagged.
void Parse(CVornCmdLine& line, const std::vector<std::wstring>& args) {
  // The parser sees one argument per call and cannot look ahead. The last-argument flag is its
  // only sign that no value will follow, and rows such as a lone /cache expect their error from
  // it. An empty list makes no call at all.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    const bool option = !a.empty() && (a[0] == L'/' || a[0] == L'-');
    // Skipping one character removes the mark, so "-q" and "/q" both arrive as "q" and only the
    // flag tells an option from a value. An empty argument is passed on as a value.
    line.ParseParam(option ? a.c_str() + 1 : a.c_str(), option, i + 1 == args.size());
  }
}

std::string Text(const CStringW& s) {
  std::string out;
  // Keeps only the low byte of each character, which is enough for the plain ASCII used in these
  // tables; other text would come out changed.
  for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
  return out;
}

struct Case {
  std::vector<std::wstring> args;
  // Compared in both directions: a row with false fails when the parser reports an error.
  bool error;
  // May be null when the error flag is all a row has to show. It also runs for rows that expect an
  // error, to check what the parser kept.
  std::function<void(const CVornCmdLine&)> check;
};

class CmdLineTest : public tests::MachineTest {};

TEST_F(CmdLineTest, EveryRuleOfTheTable) {
  // /acceptlicenses yes keeps the quiet levels free of their own error.
  const std::wstring accept = L"/acceptlicenses";
  const std::vector<Case> cases = {
      // User-interface levels: case counts for q, and "-" is "/".
      {{L"-q", accept, L"yes"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 0u); }},
      {{L"/qn", accept, L"yes"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 0u); }},
      {{L"/qb-", accept, L"yes"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 2u); }},
      {{L"/qbx", accept, L"yes"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 1u); }},
      {{L"/qf", accept, L"yes"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 32u); }},
      {{L"/qx", accept, L"yes"}, true, nullptr},
      {{L"/Q"}, true, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 4u); }},
      {{L"/q"}, true, nullptr},  // quiet without a licence answer
      {{L"/linked"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 8u); }},
      {{L"/linkedcustom"}, false, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 16u); }},
      // Restart.
      {{L"/r"}, false, [](auto& c) { EXPECT_EQ(c.m_restartOption, 1); }},
      {{L"/r:n"}, false, [](auto& c) { EXPECT_EQ(c.m_restartOption, 1); }},
      {{L"/r:f"}, false, [](auto& c) { EXPECT_EQ(c.m_restartOption, 2); }},
      {{L"/r:F"}, true, nullptr},
      // Linking.
      {{L"/K"}, false, [](auto& c) { EXPECT_TRUE(c.m_noLinking); }},
      {{L"/k:N"}, false, [](auto& c) { EXPECT_TRUE(c.m_noLinking); }},
      {{L"/k:y"}, false, [](auto& c) { EXPECT_FALSE(c.m_noLinking); }},
      // Cache: ":" and the first letter decide, ":fx" exactly sets both.
      {{L"/cache", L"out.xml"},
       false,
       [](auto& c) {
         // /cache without a suffix sets both flags, just as ":fx" does, and takes the next
         // argument as the file.
         EXPECT_TRUE(c.m_cacheSkipsCustomExecutes);
         EXPECT_TRUE(c.m_cacheSkipsExtraFeatureInfo);
         EXPECT_EQ(Text(c.m_cacheFile), "out.xml");
       }},
      {{L"/cache:fx", L"out.xml"},
       false,
       [](auto& c) { EXPECT_TRUE(c.m_cacheSkipsCustomExecutes && c.m_cacheSkipsExtraFeatureInfo); }},
      {{L"/cache:xf", L"out.xml"},
       false,
       [](auto& c) {
         // "xf" is not exactly "fx", so only its first letter counts: x skips the custom executes
         // and the f after it is ignored.
         EXPECT_TRUE(c.m_cacheSkipsCustomExecutes);
         EXPECT_FALSE(c.m_cacheSkipsExtraFeatureInfo);
       }},
      {{L"/cache:f", L"out.xml"},
       false,
       [](auto& c) {
         // The mirror of the row above: a first letter f skips the extra feature information
         // alone.
         EXPECT_FALSE(c.m_cacheSkipsCustomExecutes);
         EXPECT_TRUE(c.m_cacheSkipsExtraFeatureInfo);
       }},
      {{L"/cache:z", L"out.xml"}, true, nullptr},
      {{L"/cache"}, true, nullptr},  // no cache file
      // Logs.
      {{L"/log", L"setup.log"},
       false,
       [](auto& c) {
         // A bare /log stands for the flags "l*v" and turns the cost log on as well, without
         // /costlog.
         EXPECT_EQ(Text(c.m_logFlags), "l*v");
         EXPECT_TRUE(c.m_costLog);
         EXPECT_EQ(Text(c.m_logFile), "setup.log");
       }},
      {{L"/l*v+!", L"setup.log"}, false, [](auto& c) { EXPECT_EQ(Text(c.m_logFlags), "l*v+!"); }},
      {{L"/l*z", L"setup.log"}, true, [](auto& c) { EXPECT_EQ(Text(c.m_logFlags), "l*z"); }},
      {{accept, L"yes", L"/q", L"/log"}, true, [](auto& c) { EXPECT_TRUE(c.m_logRequested); }},
      // Languages.
      {{L"/lang", L"1033"}, false, [](auto& c) { EXPECT_EQ(c.m_language, 1033); }},
      {{L"/lang", L"fr"}, true, [](auto& c) { EXPECT_EQ(c.m_language, 0); }},
      {{L"/lang", L"FRENCH"}, false, [](auto& c) { EXPECT_EQ(c.m_language, 12); }},
      {{L"/eulaLang", L"jpn"}, false, [](auto& c) { EXPECT_EQ(c.m_eulaLanguage, 17); }},
      // A pending value survives options that set none; a reset clears it.
      {{L"/lang", L"/q", L"en"},
       true,
       [](auto& c) {
         // /q leaves /lang waiting, so "en" is taken as the language, is not a known one and
         // leaves 0. The error alone would prove little, because /q without a licence answer is
         // one too; the empty spec file shows where "en" went.
         EXPECT_EQ(c.m_language, 0);
         EXPECT_TRUE(c.m_specFile.IsEmpty());
       }},
      {{L"/lang", L"/tree", L"en"},
       false,
       [](auto& c) {
         // /tree drops the waiting /lang, so "en" counts as a plain argument and becomes the spec
         // file. The abandoned option is no error.
         EXPECT_EQ(Text(c.m_specFile), "en");
         EXPECT_TRUE(c.m_startAtTree);
       }},
      {{L"a.ini", L"b.ini"}, false, [](auto& c) { EXPECT_EQ(Text(c.m_specFile), "b.ini"); }},
      // Properties: escaped commas, leading blanks go, trailing ones stay.
      {{L"/prop", L"A=1,B=x\\,y , C="},
       false,
       [](auto& c) {
         // The text splits at the commas after 1 and after "y ". The escaped comma stays in B's
         // value, the blank before C is dropped and C is stored with an empty value. The assertion
         // stops here on a wrong count, before at() can throw for a missing name.
         ASSERT_EQ(c.m_properties.size(), 3u);
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"A"))), "1");
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"B"))), "x,y ");
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"C"))), "");
       }},
      {{L"/prop", L"=1"}, true, nullptr},
      {{L"/prop", L",A=1"}, true, [](auto& c) { EXPECT_TRUE(c.m_properties.empty()); }},
      {{L"/prop", L"A=1,A=2"}, false, [](auto& c) { EXPECT_EQ(Text(c.m_properties.at(CStringW(L"A"))), "1"); }},
      // Backslashes before a comma or at the end stand for half their number;
      // elsewhere they stay.
      {{L"/prop", L"D=C:\\x\\\\,E=a\\\\\\,b,F=\\\\s\\t\\\\"},
       false,
       [](auto& c) {
         // Two backslashes before the comma give one, and the comma still ends the property.
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"D"))), "C:\\x\\");
         // Three before the comma give one backslash, and the odd one left over makes the comma
         // part of the value.
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"E"))), "a\\,b");
         // The two at the start and the single one before t stand before ordinary letters and
         // stay; the two at the end become one.
         EXPECT_EQ(Text(c.m_properties.at(CStringW(L"F"))), "\\\\s\\t\\");
       }},
      // Licences to skip.
      {{L"/disableEULAs", L"a:1;b"},
       false,
       [](auto& c) {
         CStringW value;
         // The list splits at the semicolon and "a:1" at its colon into name and checksum. The
         // name is found whatever its case.
         EXPECT_TRUE(c.GetDisabledEulaChecksum(L"A", value));
         EXPECT_EQ(Text(value), "1");
         // An entry without a colon has no name: "b" is itself the checksum, kept under the empty
         // name.
         EXPECT_TRUE(c.GetDisabledEulaChecksum(L"", value));
         EXPECT_EQ(Text(value), "b");
         EXPECT_FALSE(c.GetDisabledEulaChecksum(L"c", value));
       }},
      // Spec-file generation.
      {{L"/generatespecfile", L"out.ini", L"my.ini"}, true, [](auto& c) { EXPECT_EQ(c.m_uiLevel, 4u); }},
      {{L"/q", accept, L"yes", L"/generatespecfile", L"out.ini"},
       false,
       [](auto& c) {
         // /generatespecfile puts the level back to 4 although /q had set it to 0 earlier on the
         // same line. The licence answer is there so that /q adds no error of its own.
         EXPECT_EQ(c.m_uiLevel, 4u);
         EXPECT_EQ(Text(c.m_generatedSpecFile), "out.ini");
       }},
      {{L"/generatespecfile"}, true, nullptr},
      // Numbers and answers.
      {{L"/level", L"3"}, false, [](auto& c) { EXPECT_EQ(c.m_installLevel, 3); }},
      {{L"/level", L"0"}, true, nullptr},
      {{L"/masterhWnd", L"1a2B"},
       false,
       [](auto& c) { EXPECT_EQ(reinterpret_cast<uintptr_t>(c.m_masterWindow), 0x1a2Bu); }},
      {{L"/masterhWnd", L"zz"}, true, nullptr},
      {{accept, L"NO"}, false, [](auto& c) { EXPECT_EQ(c.m_acceptLicenses, 0); }},
      {{accept, L"maybe"}, true, nullptr},
      {{L"/regdist", L"D"}, false, [](auto& c) { EXPECT_EQ(c.m_registerDistribution, 3u); }},
      {{L"/regdist", L"y"}, false, [](auto& c) { EXPECT_EQ(c.m_registerDistribution, 1u); }},
      {{L"/regdist", L"x"}, true, nullptr},
      {{L"/cacheProductInstallers", L"Yes"}, false, [](auto& c) { EXPECT_EQ(c.m_cacheProductInstallers, 1); }},
      {{L"/cacheProductInstallers", L"sometimes"}, true, nullptr},
      {{L"/installCache:once"}, false, [](auto& c) { EXPECT_EQ(c.m_installerCacheMode, 3); }},
      {{L"/installCache:never"}, true, nullptr},
      {{L"/installCache"}, true, nullptr},
      {{L"/cost:msi"}, false, [](auto& c) { EXPECT_TRUE(c.m_costMsi); }},
      {{L"/cost:ostra"}, false, [](auto& c) { EXPECT_TRUE(c.m_costOstra); }},
      {{L"/cost:other"}, true, nullptr},
      {{L"/VolumePath2", L"D:\\"},
       false,
       [](auto& c) {
         CStringW path;
         // The digit in the option's name chooses the slot, so /VolumePath2 fills 2 and leaves 1
         // unset.
         EXPECT_TRUE(c.GetVolumePath(2, path));
         EXPECT_EQ(Text(path), "D:\\");
         EXPECT_FALSE(c.GetVolumePath(1, path));
       }},
      {{L"/VolumePath", L"D:\\"}, true, nullptr},
      // Flags that take no value.
      {{L"/reinstall", L"/noMutex", L"/delexe", L"/gdb", L"/zqpathsValidateDirTable", L"/confirmCriticalWarnings",
        L"/disableNotificationCheck", L"/costlog"},
       false,
       [](auto& c) {
         // Eight options follow each other with no values between them. If one of them waited for
         // a value, the line would not end without an error.
         EXPECT_TRUE(c.m_reinstall && c.m_noMutex && c.m_deleteExeAtRestart && c.m_graphicsDebug);
         EXPECT_TRUE(c.m_validatePathDirTable && c.m_confirmCriticalWarnings && c.m_noNotificationCheck);
         EXPECT_TRUE(c.m_costLog);
       }},
      {{L"/ini", L"x.ini", L"/root", L"C:\\dist", L"/diskPromptDir", L"D:\\"},
       false,
       [](auto& c) {
         // Each option takes just the one argument after it, so the three pairs do not disturb
         // each other.
         EXPECT_EQ(Text(c.m_iniFile), "x.ini");
         EXPECT_EQ(Text(c.m_root), "C:\\dist");
         EXPECT_EQ(Text(c.m_diskPromptDir), "D:\\");
       }},
      {{L"/?"}, false, [](auto& c) { EXPECT_TRUE(c.m_help); }},
      {{L"/Help"}, false, [](auto& c) { EXPECT_TRUE(c.m_help); }},
      {{L"/unknown"}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Rows have no names, so the arguments joined with blanks are what identifies a failing one.
    for (const auto& a : c.args) shown += Text(CStringW(a.c_str())) + " ";
    SCOPED_TRACE(shown);
    // A new parser for each row, so no flag, waiting value or error carries over to the next.
    CVornCmdLine line;
    Parse(line, c.args);
    EXPECT_EQ(line.m_error, c.error);
    // Options and values both count, and counting goes on after an error: the row with
    // /acceptlicenses, yes, /q and /log fails but still has to give 4.
    EXPECT_EQ(line.m_argumentCount, static_cast<int>(c.args.size()));
    // Calling an empty std::function throws, so rows without a check are skipped here.
    if (c.check) c.check(line);
  }
}

TEST_F(CmdLineTest, TheTextRebuiltForTheLogMarksOptionsWithASlash) {
  CVornCmdLine line;
  Parse(line, {L"-q", L"/acceptlicenses", L"yes", L"my.ini"});
  // The mark is gone by the time the parser sees an option, so "-q" comes back as "/q". Values
  // stay bare, and each argument is followed by a blank, the last one included.
  EXPECT_EQ(Text(line.m_commandLineText), "/q /acceptlicenses yes my.ini ");
  EXPECT_TRUE(line.IsQuietMode());
}

TEST_F(CmdLineTest, ASuiteLinkedDistributionIsNamedByItsPropertyAndKnownFromTheFirstAsk) {
  CVornInstallerApp app;
  // Goes through the class library's own splitting of a whole command line, where the tests above
  // use Parse.
  AfxParseCommandLine(app.m_cmdLine, L"setup.exe /prop ZQOSTRASUITELINKEDDIST=1");
  EXPECT_TRUE(app.m_cmdLine.IsSuiteLinkedDistribution());
  // The first question has to come before this line: its answer is stored, and with the properties
  // gone the second one can only come from there.
  app.m_cmdLine.m_properties.clear();
  EXPECT_TRUE(app.m_cmdLine.IsSuiteLinkedDistribution());  // kept
  // The stored answer belongs to one parser, so the second command line needs a new application
  // object.
  CVornInstallerApp other;
  AfxParseCommandLine(other.m_cmdLine, L"setup.exe /prop ZQOSTRASUITELINKEDDIST=");
  // Naming the property is not enough: with an empty value the answer is no.
  EXPECT_FALSE(other.m_cmdLine.IsSuiteLinkedDistribution());
}

}  // namespace
