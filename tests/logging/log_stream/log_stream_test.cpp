#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_stream.h"
#include "plat/strconv.h"
#include "support/child.h"
#include "support/machine_test.h"
#include "toolbox/app_errors.h"

namespace {

const std::string kMark("\xFF\xFE", 2);

class LogStreamTest : public tests::MachineTest {
 protected:
  std::string Bytes() const { return ReadMachineFile("drive_c/setup.log"); }
  // The file after its byte-order mark, as UTF-8.
  std::string Text() const {
    std::string bytes = Bytes();
    EXPECT_EQ(bytes.substr(0, 2), kMark);
    return plat::ToUtf8(plat::FromUtf16LeBytes(bytes.substr(2)));
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
      lines.push_back(text.substr(start, at - start));
      start = at + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
  }
};

TEST_F(LogStreamTest, LinesGetThePrefixAndOneCrLf) {
  struct Case {
    const wchar_t* text;
    unsigned width;
    const char* expected;
  } cases[] = {
      {L"text\r\n", 0, "OstraInstaller: text\r\n"},
      {L"text\n", 0, "OstraInstaller: text\r\n"},
      {L"\t\r\n", 0, "OstraInstaller: \t\r\n"},
      {L"\n", 0, "OstraInstaller: \r\n"},
      {L"a\rb\n", 0, "OstraInstaller: a\rb\r\n"},
      {L"left pending", 0, "OstraInstaller: left pending\r\n"},
      {L"abcdefghijklmnopqrstuvwxyzabcdefghijklmn\n", 30, "OstraInstaller: abcdefghijklmnopqrstuvwxyzabcdefghijklmn\r\n"},
      {L"\t\t\tx y\n", 30, "OstraInstaller: \t\r\nOstraInstaller: \tx y\r\n"},
  };
  for (const Case& c : cases) {
    VornLogOStream log;
    log.Open(L"C:\\setup.log", false);
    log.Write(16, c.width) << c.text;
    log.Close();
    EXPECT_EQ(Text(), c.expected) << plat::ToUtf8(c.text);
  }
}

// A word far longer than the width (a hostile value) goes out whole, once,
// and the text after it wraps again; each character is looked at a bounded
// number of times, so this is quick.
TEST_F(LogStreamTest, AWordOfAHundredThousandCharactersGoesOutWhole) {
  const std::wstring word(100000, L'd');
  VornLogOStream log;
  log.Open(L"C:\\setup.log", false);
  log.Write(16, 30) << (word + L" and on\n").c_str();
  log.Close();
  const std::vector<std::string> lines = Lines(Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "OstraInstaller: " + plat::ToUtf8(word) + " ");
  EXPECT_EQ(lines[1], "OstraInstaller: and on");
}

TEST_F(LogStreamTest, AppendsWithoutASecondMarkAndDropsTextWhileClosed) {
  VornLogOStream log;
  log << L"before open" << std::endl;
  EXPECT_TRUE(log.good());
  log.Open(L"C:\\setup.log", false);
  log.Write(16, 0) << L"one" << std::endl;
  log.Close();
  log << L"after close" << std::endl;
  log.Open(L"C:\\setup.log", true);
  // Text of a level outside the mask is dropped.
  log.SetLevelMask(~4u);
  log.Write(4, 0) << L"warning" << std::endl;
  log.Write(2, 0) << L"two" << std::endl;
  log.Close();
  EXPECT_EQ(Text(), "OstraInstaller: one\r\nOstraInstaller: two\r\n");

  // Without append the file starts again.
  log.Open(L"C:\\setup.log", false);
  log.Write(16, 0) << L"three" << std::endl;
  log.Close();
  EXPECT_EQ(Text(), "OstraInstaller: three\r\n");

  try {
    log.Open(L"C:\\missing folder\\setup.log", false);
    FAIL() << "opened";
  } catch (const ZQInstallerError::LogFileError& error) {
    EXPECT_EQ(error.Arg<2>().value, static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
  }
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogStreamTest, WrapsAtWidthThirtyLikeTheGoldenFile) {
  VornLogOStream log;
  log.Open(L"C:\\setup.log", false);
  {
    auto out = log.Write(16, 30);
    for (int i = 0; i < 12; ++i) out << L"abc ";
    out << L"\n";
    out << L"two  blanks   three    four     end\n";
    out << L"a sentence that runs on past the width with a verylongwordthatcannotbebrokenanywhere in it\n";
    out << L"tab\tand\ttabs\tcount\teight\tcolumns\r\n";
  }
  log.Close();
  EXPECT_EQ(Bytes(), tests::ReadFile(std::string(LOG_GOLDEN_DIR) + "/log_wrap30.txt"));
}

TEST_F(LogStreamTest, WritersInTwoProcessesAndThreeThreadsLeaveOnlyWholeLines) {
  const int kLines = 150;
  VornLogOStream log;
  log.Open(L"C:\\setup.log", false);
  const std::string path = "C:\\setup.log";
  std::vector<std::thread> workers;
  std::vector<int> childStatus(2, -1);
  for (int c = 0; c < 2; ++c)
    workers.emplace_back([&, c] {
      childStatus[c] = tests::RunChild(tests::ChildPath("log_stream_child"),
                                       {path, "C" + std::to_string(c), std::to_string(kLines)})
                           .status;
    });
  // Each thread's width must stay its own while the others write.
  workers.emplace_back([&] {
    for (int i = 0; i < kLines; ++i) {
      auto out = log.Write(16, 0);
      out << L"P1-" << i;
      for (int j = 0; j < 50; ++j) out << L" zz";
      out << std::endl;
    }
  });
  workers.emplace_back([&] {
    for (int i = 0; i < kLines; ++i) {
      auto out = log.Write(2, 40);
      out << L"P2-" << i;
      for (int j = 0; j < 30; ++j) out << L" yy";
      out << std::endl;
    }
  });
  workers.emplace_back([&] {
    for (int i = 0; i < kLines; ++i) log.Write(4098, 100) << L"P3-" << i << L" short" << std::endl;
  });
  for (auto& worker : workers) worker.join();
  log.Close();
  EXPECT_EQ(childStatus, std::vector<int>({0, 0}));

  std::string text = Text();
  EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
  std::regex whole("OstraInstaller: (C[01]-\\d+( cc){60}|P1-\\d+( zz){50}|P3-\\d+ short)");
  std::regex wrapped("OstraInstaller: (P2-\\d+ )?(yy ?)*");
  int wholeLines = 0, yy = 0;
  for (const std::string& line : Lines(text)) {
    if (std::regex_match(line, whole)) {
      ++wholeLines;
    } else {
      ASSERT_TRUE(std::regex_match(line, wrapped)) << line;
      EXPECT_LE(line.size(), 41u) << line;
      for (size_t at = line.find("yy"); at != std::string::npos; at = line.find("yy", at + 2)) ++yy;
    }
  }
  EXPECT_EQ(wholeLines, 4 * kLines);
  EXPECT_EQ(yy, 30 * kLines);
}

TEST_F(LogStreamTest, FailedWritesMakeTheStreamBadAndAMissingMarkFailsTheOpen) {
  VornLogOStream log;
  {
    // Not even the mark fits: the log can't be opened.
    tests::FileSizeLimit limit(0);
    try {
      log.Open(L"C:\\setup.log", false);
      ADD_FAILURE() << "opened";
    } catch (const ZQInstallerError::LogFileError& error) {
      EXPECT_NE(error.Arg<2>().value, 0ul);
    }
  }
  EXPECT_FALSE(log.IsOpen());

  log.Open(L"C:\\setup.log", false);
  log.Write(16, 0) << L"fits" << std::endl;
  EXPECT_TRUE(log.good());
  {
    tests::FileSizeLimit limit(Bytes().size());
    // A pending line that the flush can't write.
    log.Write(16, 0) << L"pending";
    EXPECT_TRUE(log.bad());
  }
  log.clear();
  // The line stayed: it goes out with the next one.
  log.Write(16, 0) << L" then" << std::endl;
  EXPECT_TRUE(log.good());
  log.Close();
  EXPECT_EQ(Text(), "OstraInstaller: fits\r\nOstraInstaller: pending then\r\n");
}

}  // namespace
