// FDI: extraction through the client's callbacks, notifications, cabinet
// sets, and failures with their error codes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cab_writer.h"
#include "support/machine_test.h"
#include "win/fdi.h"
#include "windows.h"

namespace {

// The client side: plain POSIX files, members collected in memory. FDI
// callbacks carry no context, so the client state is one static object.
struct Client {
  std::map<INT_PTR, std::string> targets;  // open target handles and their data
  std::map<std::string, std::string> files;  // closed members
  std::vector<std::string> log;            // notifications in order
  std::vector<FDINOTIFICATION> copies, closes;
  std::string rewritePath;                 // psz3 given back on NEXT_CABINET
  int abortOn = -1;                        // notification type answered with -1
  INT_PTR nextTarget = 1000;
  int targetCloses = 0;
  int openFiles = 0;
};
Client* g = nullptr;

FNALLOC(Alloc) { return std::malloc(cb); }
FNFREE(Free) { std::free(pv); }
FNOPEN(Open) {
  int fd = ::open(pszFile, O_RDONLY);
  if (fd >= 0) ++g->openFiles;
  return fd < 0 ? -1 : fd;
}
FNREAD(Read) {
  ssize_t n = ::read(static_cast<int>(hf), pv, cb);
  return n < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(n);
}
FNWRITE(Write) {
  auto it = g->targets.find(hf);
  if (it == g->targets.end()) return static_cast<UINT>(-1);
  it->second.append(static_cast<char*>(pv), cb);
  return cb;
}
FNCLOSE(Close) {
  if (g->targets.erase(hf)) {
    ++g->targetCloses;
    return 0;
  }
  --g->openFiles;
  return ::close(static_cast<int>(hf));
}
FNSEEK(Seek) { return static_cast<long>(::lseek(static_cast<int>(hf), dist, seektype)); }

FNFDINOTIFY(Notify) {
  static const char* names[] = {"info", "partial", "copy", "close", "next", "enum"};
  std::string line = names[fdint];
  if (fdint != fdintENUMERATE && pfdin->psz1) line += std::string(" ") + pfdin->psz1;
  if (fdint == fdintCABINET_INFO) line += " #" + std::to_string(pfdin->iCabinet);
  g->log.push_back(line);
  if (static_cast<int>(fdint) == g->abortOn) {
    if (fdint == fdintCLOSE_FILE_INFO) g->targets.erase(pfdin->hf);
    return -1;
  }
  switch (fdint) {
    case fdintCOPY_FILE: {
      g->copies.push_back(*pfdin);
      INT_PTR hf = g->nextTarget++;
      g->targets[hf] = "";
      return hf;
    }
    case fdintCLOSE_FILE_INFO:
      g->closes.push_back(*pfdin);
      g->files[pfdin->psz1] = g->targets[pfdin->hf];
      g->targets.erase(pfdin->hf);
      return TRUE;
    case fdintNEXT_CABINET:
      if (!g->rewritePath.empty()) std::strcpy(pfdin->psz3, g->rewritePath.c_str());
      return 0;
    default:
      return 0;
  }
}

class FdiTest : public tests::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    g = &client;
    hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
    ASSERT_NE(hfdi, nullptr);
  }
  void TearDown() override {
    if (hfdi) {
      EXPECT_TRUE(FDIDestroy(hfdi));
    }
    EXPECT_EQ(client.openFiles, 0) << "cabinet handles left open";
    EXPECT_TRUE(client.targets.empty()) << "target handles left open";
    g = nullptr;
    MachineTest::TearDown();
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    tests::WriteFile(Root() + "/" + name, bytes);
    return Root() + "/";
  }
  BOOL Copy(const std::string& dir, const std::string& cab) {
    BOOL ok = FDICopy(hfdi, const_cast<char*>(cab.c_str()), const_cast<char*>(dir.c_str()), 0, Notify, nullptr, this);
    EXPECT_EQ(client.openFiles, 0) << "cabinet handles left open by FDICopy";
    return ok;
  }

  Client client;
  ERF erf{};
  HFDI hfdi = nullptr;
};

std::string Fixture(const char* name) { return tests::ReadFile(std::string(CAB_FIXTURE_DIR) + "/" + name); }
std::string Source(const char* name) { return tests::ReadFile(std::string(CAB_FIXTURE_SOURCE_DIR) + "/" + name); }

TEST_F(FdiTest, ExtractsEveryCodecWithStoredFields) {
  std::string notes = Source("docs/notes.txt"), readme = Source("readme.txt");
  std::string big = cabfix::Filler(70000, 7);
  cabfix::Member a{"a.bin", big, 0x01 | 0x40};
  cabfix::Member b{"b.txt", notes};
  struct Case {
    const char* what;
    std::string cab;
    std::map<std::string, std::string> expect;
  } cases[] = {
      {"gcab stored", Fixture("gcab_stored.cab"), {{"readme.txt", readme}, {"docs\\notes.txt", notes}}},
      {"gcab mszip", Fixture("gcab_mszip.cab"), {{"readme.txt", readme}, {"docs\\notes.txt", notes}}},
      {"stored", cabfix::Single({a, b}), {{"a.bin", big}, {"b.txt", notes}}},
      {"lzx", cabfix::Single({a, b}, cabfix::kLzx16), {{"a.bin", big}, {"b.txt", notes}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.files.clear();
    client.copies.clear();
    client.closes.clear();
    ASSERT_TRUE(Copy(Put("x.cab", c.cab), "x.cab")) << erf.erfOper;
    EXPECT_EQ(client.files, c.expect);
  }
  // Our stored and LZX cabinets carry exact fields: the execute bit turns
  // into cb 1 on close and leaves the attributes.
  ASSERT_EQ(client.copies.size(), 2u);
  EXPECT_EQ(client.copies[0].cb, 70000);
  EXPECT_EQ(client.copies[0].date, a.date);
  EXPECT_EQ(client.copies[0].time, a.time);
  EXPECT_EQ(client.copies[0].attribs, 0x41);
  EXPECT_EQ(client.closes[0].attribs, 0x01);
  EXPECT_EQ(client.closes[0].cb, 1);
  EXPECT_EQ(client.closes[1].cb, 0);
  EXPECT_EQ(client.log.back(), "enum");
}

TEST_F(FdiTest, SetChainsThroughThreeCabinetsAndPsz3CanMove) {
  cabfix::Member first{"first.txt", "first member"};
  cabfix::Member span{"span.bin", cabfix::Filler(120000, 3), 0x21};
  cabfix::Member last{"last.txt", "last member"};
  auto set = cabfix::ThreeCabinetSet(first, span, last);
  std::string dir = Put("set1.cab", set[0]);
  // The continuation cabinets sit in another folder; the client says where.
  tests::WriteFile(Root() + "/disk2/set2.cab", set[1]);
  tests::WriteFile(Root() + "/disk2/set3.cab", set[2]);
  client.rewritePath = Root() + "/disk2/";
  ASSERT_TRUE(Copy(dir, "set1.cab")) << erf.erfOper;
  std::map<std::string, std::string> expect{
      {"first.txt", first.data}, {"span.bin", span.data}, {"last.txt", last.data}};
  EXPECT_EQ(client.files, expect);
  std::vector<std::string> order{"info set2.cab #0", "copy first.txt",   "close first.txt",  "copy span.bin",
                                 "next set2.cab",    "info set3.cab #1", "next set3.cab",    "info  #2",
                                 "close span.bin",   "copy last.txt",    "close last.txt",   "enum"};
  EXPECT_EQ(client.log, order);

  // Started inside the set, the member begun earlier is only reported.
  client.log.clear();
  client.files.clear();
  ASSERT_TRUE(Copy(Root() + "/disk2/", "set3.cab")) << erf.erfOper;
  EXPECT_EQ(client.log, (std::vector<std::string>{"info  #2", "partial span.bin", "copy last.txt", "close last.txt",
                                                  "enum"}));
  EXPECT_EQ(client.files, (std::map<std::string, std::string>{{"last.txt", last.data}}));
}

TEST_F(FdiTest, MissingNextCabinetIsAskedForThenFails) {
  auto set = cabfix::ThreeCabinetSet({"a", "x"}, {"b", cabfix::Filler(100000, 1)}, {"c", "y"});
  std::string dir = Put("set1.cab", set[0]);
  EXPECT_FALSE(Copy(dir, "set1.cab"));
  EXPECT_TRUE(erf.fError);
  EXPECT_EQ(erf.erfOper, FDIERROR_CABINET_NOT_FOUND);
  EXPECT_EQ(std::count(client.log.begin(), client.log.end(), "next set2.cab"), 3);
  EXPECT_EQ(client.targetCloses, 1) << "the open target is handed back to close";
  EXPECT_EQ(client.files.count("a"), 1u);

  // A wrong cabinet in its place: the set id differs.
  cabfix::Cabinet wrong;
  wrong.setID = 99;
  wrong.index = 1;
  wrong.folders.push_back({cabfix::kStored, cabfix::StoredBlocks("z")});
  wrong.files.push_back({"z", 1, 0, 0, 0, 0, 0});
  Put("set2.cab", cabfix::Write(wrong));
  erf = {};
  EXPECT_FALSE(Copy(dir, "set1.cab"));
  EXPECT_EQ(erf.erfOper, FDIERROR_WRONG_CABINET);
}

TEST_F(FdiTest, BadCabinetsFailWithTheirCodes) {
  std::string good = cabfix::Single({{"a.txt", cabfix::Filler(50000, 2)}, {"b.txt", "bbb"}});
  std::string version = good;
  version[25] = 2;
  std::string corruptZip = Fixture("gcab_mszip.cab");
  corruptZip[corruptZip.size() - 300] ^= 0x55;
  std::string badType = good;
  // typeCompress of the one folder (after the 36-byte header and coffCabStart, cCFData).
  badType[36 + 6] = 7;
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"not a cabinet", "just some text, long enough to be read as a header", FDIERROR_NOT_A_CABINET},
      {"short file", "MSCF", FDIERROR_NOT_A_CABINET},
      {"unknown version", version, FDIERROR_UNKNOWN_CABINET_VERSION},
      {"truncated in the file list", good.substr(0, 50), FDIERROR_CORRUPT_CABINET},
      {"truncated in the data", good.substr(0, good.size() / 2), FDIERROR_CORRUPT_CABINET},
      {"unknown compression", badType, FDIERROR_BAD_COMPR_TYPE},
      {"damaged compressed data", corruptZip, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    erf = {};
    client.targetCloses = 0;
    EXPECT_FALSE(Copy(Put("bad.cab", c.bytes), "bad.cab"));
    EXPECT_TRUE(erf.fError);
    if (c.code >= 0) {
      EXPECT_EQ(erf.erfOper, c.code);
    } else {
      EXPECT_TRUE(erf.erfOper == FDIERROR_CORRUPT_CABINET || erf.erfOper == FDIERROR_MDI_FAIL) << erf.erfOper;
      EXPECT_EQ(client.targetCloses, 1);
    }
  }
  // A Quantum folder with an impossible window, in a cabinet that goes on
  // into itself: refused, and nothing is left open.
  cabfix::Cabinet self;
  self.nextName = "self.cab";
  self.nextDisk = "d";
  self.folders.push_back({0x0502, {}});
  self.files = {{"a.txt", 0, 0, 0, 0, 0, 0x20}, {"b.txt", 100000, 5, cabfix::kContinuedToNext, 0, 0, 0}};
  erf = {};
  EXPECT_FALSE(Copy(Put("self.cab", cabfix::Write(self)), "self.cab"));
  EXPECT_EQ(erf.erfOper, FDIERROR_BAD_COMPR_TYPE);
  erf = {};
  EXPECT_FALSE(Copy(Root() + "/", "absent.cab"));
  EXPECT_EQ(erf.erfOper, FDIERROR_CABINET_NOT_FOUND);
}

TEST_F(FdiTest, ClientAbortsEndTheCopy) {
  std::string dir = Put("x.cab", cabfix::Single({{"a", "1"}, {"b", "2"}}));
  for (int type : {fdintCABINET_INFO, fdintCOPY_FILE, fdintCLOSE_FILE_INFO, fdintENUMERATE}) {
    SCOPED_TRACE(type);
    client.abortOn = type;
    erf = {};
    EXPECT_FALSE(Copy(dir, "x.cab"));
    EXPECT_EQ(erf.erfOper, FDIERROR_USER_ABORT);
  }
}

TEST_F(FdiTest, IsCabinetReadsTheHeader) {
  auto set = cabfix::ThreeCabinetSet({"a", "x"}, {"b", cabfix::Filler(100000, 1)}, {"c", "y"});
  Put("set2.cab", set[1]);
  Put("text.txt", "plain text of some length, not a cabinet at all");
  int fd = ::open((Root() + "/set2.cab").c_str(), O_RDONLY);
  FDICABINETINFO info{};
  ASSERT_TRUE(FDIIsCabinet(hfdi, fd, &info));
  ::close(fd);
  EXPECT_EQ(info.cbCabinet, static_cast<long>(set[1].size()));
  EXPECT_EQ(info.cFolders, 1);
  EXPECT_EQ(info.cFiles, 1);
  EXPECT_EQ(info.setID, 0x1234);
  EXPECT_EQ(info.iCabinet, 1);
  EXPECT_TRUE(info.hasprev);
  EXPECT_TRUE(info.hasnext);
  EXPECT_FALSE(info.fReserve);
  fd = ::open((Root() + "/text.txt").c_str(), O_RDONLY);
  EXPECT_FALSE(FDIIsCabinet(hfdi, fd, &info));
  ::close(fd);
  EXPECT_FALSE(erf.fError);
}

TEST_F(FdiTest, BadArgumentsFailWithoutCrashing) {
  EXPECT_EQ(FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ERF e{};
  EXPECT_EQ(FDICreate(nullptr, Free, Open, Read, Write, Close, Seek, cpu80386, &e), nullptr);
  EXPECT_TRUE(e.fError);
  EXPECT_FALSE(FDICopy(nullptr, const_cast<char*>("x"), const_cast<char*>(""), 0, Notify, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FDICopy(hfdi, nullptr, nullptr, 0, Notify, nullptr, nullptr));
  EXPECT_FALSE(FDIIsCabinet(hfdi, 0, nullptr));
  EXPECT_FALSE(FDIDestroy(nullptr));
}

}  // namespace
