// Packed versions, their texts and ranges, operating-system versions and
// the display names of Windows versions.
#include <gtest/gtest.h>

#include <string>

#include "support/machine_test.h"
#include "toolbox/version_number.h"
#include "windows.h"

namespace {

constexpr ULONGLONG V(ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d) {
  return a << 48 | b << 32 | c << 16 | d;
}

TEST(VersionNumberTest, ParsingAndComparison) {
  struct Case {
    const wchar_t* left;
    const wchar_t* right;
    ULONGLONG leftPacked;
    int compare;
  } cases[] = {
      {L"1.2.3.4", L"1.2.10.0", V(1, 2, 3, 4), -1},
      {L"1.2", L"1.2.0.0", V(1, 2, 0, 0), 0},
      {L"2.0", L"1.65535.65535.65535", V(2, 0, 0, 0), 1},
      {L"1.0.0.0", L"", V(1, 0, 0, 0), 0},  // an empty version compares equal to all
      {L"", L"1.0", 0, 0},
      {nullptr, L"1.0", 0, 0},
      // A field above 65535 is clamped, never spilled into the next field.
      {L"1.70000", L"1.65535", V(1, 65535, 0, 0), 0},
      {L"70000.1", L"65535.1", V(65535, 1, 0, 0), 0},
      // A sign is no number: the fields from there on are missing.
      {L"1.-1.5", L"1.0", V(1, 0, 0, 0), 0},
      {L"65535.65535.65535.65535", L"65535.65535.65535.65534", ~0ull, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.left ? c.left : L"(null)")));
    EXPECT_EQ(OstraToolbox::ParseVersionString(c.left), c.leftPacked);
    EXPECT_EQ(ParseVersionString(c.left), c.leftPacked);
    OstraToolbox::VersionNumber left(c.left);
    EXPECT_EQ(left.GetPacked(), c.leftPacked);
    EXPECT_EQ(left.Compare(c.right), c.compare);
    EXPECT_EQ(left.Compare(OstraToolbox::VersionNumber(c.right)), c.compare);
    EXPECT_EQ(left.IsAtLeast(c.right), c.compare >= 0);
  }
}

TEST(VersionNumberTest, Ranges) {
  struct Case {
    const wchar_t* version;
    const wchar_t* minimum;
    const wchar_t* maximum;
    DWORD flags;
    bool inRange;
  } cases[] = {
      {L"2.0", L"1.0", L"", 0x100, true},
      {L"1.0", L"1.0", L"", 0, false},
      {L"1.0", L"1.0", L"", 0x100, true},
      {L"2.0", L"1.0", L"2.0", 0, false},
      {L"2.0", L"1.0", L"2.0", 0x200, true},
      {L"2.0", L"1.0", L"2.0", 0x300, true},
      {L"0.5", L"1.0", L"2.0", 0x300, false},
      {L"9.9", L"", L"", 0, true},
      {L"9.9", nullptr, nullptr, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)));
    EXPECT_EQ(OstraToolbox::VersionNumber(c.version).IsInRange(c.minimum, c.maximum, c.flags), c.inRange);
  }
}

TEST(VersionNumberTest, TextsAndRecord) {
  wchar_t buffer[32];
  struct Case {
    int count;
    const wchar_t* text;
  } cases[] = {{0, L"1"}, {1, L"1"}, {2, L"1.2"}, {3, L"1.2.3"}, {4, L"1.2.3.4"}, {7, L"1.2.3.4"}};
  for (const auto& c : cases)
    EXPECT_STREQ(FormatVersionString(V(1, 2, 3, 4), c.count, buffer, 32), c.text) << c.count;
  EXPECT_STREQ(FormatVersionString(PackedVersionRecord{V(10, 0, 19045, 0), 3}, buffer, 32), L"10.0.19045");
  EXPECT_STREQ(FormatVersionString(V(1, 2, 3, 4), 4, buffer, 4), L"1.2");
  EXPECT_EQ(OstraToolbox::FormatVersionNumber(V(6, 1, 7601, 0), true), L"6.1.7601");
  EXPECT_EQ(OstraToolbox::FormatVersionNumber(V(6, 1, 7601, 0), false), L"6.1.7601.0");
  EXPECT_EQ(OstraToolbox::FormatVersionNumber(~0ull, true), L"65535.65535.65535.65535");
  EXPECT_EQ(OstraToolbox::MakeVersionCode(17, 5, 3), 1753);
  EXPECT_EQ(OstraToolbox::MakeVersionCode(1, 12, 10), 199);

  OstraToolbox::VersionNumber version(L"1.2.3.4-and-a-long-tail-that-goes-past-forty-nine-characters");
  EXPECT_EQ(std::wstring(version.GetText()).size(), 49u);
  EXPECT_EQ(version.GetPacked(), V(1, 2, 3, 4));
  version = L"";
  EXPECT_STREQ(version.GetText(), L"");
  EXPECT_EQ(version.GetPacked(), 0u);
}

TEST(VersionNumberTest, OperatingSystemVersions) {
  struct Case {
    const wchar_t* text;
    ULONGLONG first;
    ULONGLONG second;
  } cases[] = {
      {L"6,1,7601,1,0", (6ull << 32) + 1, (7601ull << 32) + 65536},
      {L" 10 ,\t0 , 19045\r\n", 10ull << 32, 19045ull << 32},
      {L"5,1", (5ull << 32) + 1, 0},
      {L"6,0,6002,2,0,99", 6ull << 32, (6002ull << 32) + 2 * 65536},
      // Service-pack majors of 32768 and more stay out of the build half.
      {L"6,1,7601,32768,0", (6ull << 32) + 1, (7601ull << 32) + 32768ull * 65536},
      {L"6,1,7601,65535,65535", (6ull << 32) + 1, (7601ull << 32) + 0xFFFFFFFFull},
      {L"6,1,7601,70000,0", (6ull << 32) + 1, (7601ull << 32) + 0xFFFF0000ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    ULONGLONG first = 0, second = 0;
    OstraToolbox::ParseOsVersionString(c.text, &first, &second);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

class DisplayNameTest : public tests::MachineTest {};

TEST_F(DisplayNameTest, WindowsVersions) {
  struct Case {
    const wchar_t* version;
    WORD language;
    const wchar_t* name;
  } cases[] = {
      {L"6,1,7601,1,0", 9, L"Windows 7 Service Pack 1"},
      {L"6,1,7601,1,0", 1031, L"Windows 7 mit Service Pack 1"},
      {L"6,1,7601,1,0", 7, L"Windows 7 mit Service Pack 1"},
      {L"6,1,7601,1,0", 1042, L"Windows 7 \uC11C\uBE44\uC2A4 \uD329 1"},
      {L"5,1,2600,3,0", 1036, L"Windows XP Service Pack 3"},
      {L"6,0,6002,2,0", 1033, L"Windows Vista Service Pack 2"},
      {L"6,0,6000,0,0", 1041, L"Windows Vista"},
      {L"6,2,9200,0,0", 2052, L"Windows 8"},
      {L"6,3,9600,0,0", 1033, L"Windows 8.1"},
      {L"10,0,10240,0,0", 1033, L"Windows 10"},
      // A language without texts of its own reads them in English.
      {L"10,0,10240,0,0", 1049, L"Windows 10"},
      {L"5,1,2600,0,0", 1033, L""},
      {L"5,2,3790,2,0", 1033, L""},
      {L"6,2,9200,1,0", 1033, L""},
      {L"11,0,22000,0,0", 1033, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.version)) + " " + std::to_string(c.language));
    EXPECT_EQ(OstraToolbox::GetWindowsDisplayName(c.version, c.language), c.name);
  }
}

}  // namespace
