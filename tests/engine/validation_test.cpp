// The merged package's checks: the feature tree's parents, the folders the
// package needs, and a folder chosen for a directory against the
// restriction rows, the ValueExclusive chain and the 32/64-bit folders.
#include <gtest/gtest.h>

#include <sstream>

#include "app/spec_file.h"
#include "engine/errors.h"
#include "engine_fixture.h"

namespace {

std::wstring Argument(const ZQInstallerError::IInstallerError& error) {
  std::wostringstream out;
  error.GetArgument(1, out);
  return out.str();
}

class ValidationTest : public tests::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    for (const char* file : {"validate.msi", "badtree.msi"})
      WriteMachineFile(std::string("dist/") + file,
                       tests::ReadFile(std::string(ENGINE_FIXTURE_DIR) + "/validate/" + file));
  }
  void TearDown() override {
    host_.reset();
    EngineFixture::TearDown();
  }
  // Loads the distribution on `merged` and costs its session, so that its
  // directories have target folders.
  // With `msiLog` the installer's messages go to that file.
  void Load(const std::string& merged = "validate.msi", bool silent = true, const wchar_t* msiLog = nullptr) {
    WriteIni("[Parts]\nOne=1\n\n" + Part("One", "A1"), merged);
    host_ = std::make_unique<engine::EngineHost>();
    host_->modelApplication.uiLevel = silent ? 0 : 4;
    if (msiLog) {
      host_->engineApplication.costLog = true;
      host_->engineApplication.logFile = msiLog;
      host_->engineApplication.msiLogMode = INSTALLLOGMODE_INFO;
    }
    host_->Load(Root().c_str(), nullptr);
    MsiSmartPtr<MsiSession> session = D().GetMergedSession();
    for (const wchar_t* action : {L"CostInitialize", L"FileCost", L"CostFinalize"}) session->DoAction(action);
  }
  CDistribution& D() { return host_->distribution; }
  std::wstring Property(const wchar_t* name) { return D().GetMergedSession()->GetProperty(name).c_str(); }
  std::wstring Target(const wchar_t* directory) {
    CStringW path;
    D().GetTargetPath(directory, path);
    return path.GetString();
  }
  // The check's answer: "" when accepted, else its message.
  std::wstring Check(const wchar_t* directory, const std::wstring& folder, bool setTarget = false) {
    CStringW message = L"untouched";
    if (D().ValidateDirectory(directory, folder.c_str(), message, setTarget)) {
      EXPECT_EQ(message, L"untouched");
      return L"";
    }
    return message.GetString();
  }

  std::unique_ptr<engine::EngineHost> host_;
};

TEST_F(ValidationTest, RestrictionAttributesDecideWhatIsRefused) {
  Load();
  const std::wstring pf = Property(L"ProgramFilesFolder");  // with its backslash
  ASSERT_FALSE(pf.empty());
  const std::wstring own = pf + L"Tervain";
  struct Case {
    const wchar_t* directory;
    std::wstring folder;
    bool accepted;
  };
  const Case cases[] = {
      // 0: not the folder itself; a folder below it is fine; the letter case
      // and a missing backslash don't matter.
      {L"A0", pf, false},
      {L"A0", pf.substr(0, pf.size() - 1), false},
      {L"A0", L"c:\\PROGRAM files (X86)", false},
      {L"A0", own, true},
      {L"A0", L"C:\\Other", true},
      // 1: neither the folder nor anything below it.
      {L"A1", pf, false},
      {L"A1", own, false},
      {L"A1", L"C:\\Other", true},
      // 2: the folder itself only.
      {L"A2", pf, true},
      {L"A2", own, false},
      {L"A2", L"C:\\Other", false},
      // 3: the folder and what lies below it.
      {L"A3", pf, true},
      {L"A3", own + L"\\Deeper", true},
      {L"A3", L"C:\\Other", false},
      // 4 added: the parameter's folder (Program Files\Tervain) is tested
      // against the chosen one.
      {L"A4", own, false},
      {L"A4", pf, true},
      {L"A5", pf, false},
      {L"A5", L"C:\\", false},
      {L"A5", own + L"\\Deeper", true},
      {L"A6", own, true},
      {L"A6", pf, false},
      {L"A7", L"C:\\", true},
      {L"A7", own, true},
      {L"A7", own + L"\\Deeper", false},
      // No rows for the directory: anything goes.
      {L"NOROWS", pf, true},
  };
  for (const Case& c : cases) {
    const std::wstring message = Check(c.directory, c.folder);
    if (c.accepted)
      EXPECT_EQ(message, L"") << c.directory << L" " << c.folder;
    else
      EXPECT_EQ(message, std::wstring(L"refused ") + c.directory[1]) << c.directory << L" " << c.folder;
  }
}

TEST_F(ValidationTest, RestrictionsSeeThroughSpellingAndConditions) {
  Load();
  // A way round to the Windows folder is still the Windows folder.
  for (const wchar_t* folder :
       {L"C:\\Program Files\\..\\Windows", L"C:\\Windows\\.\\System32", L"C:/windows//Temp", L"c:\\WINDOWS"})
    EXPECT_EQ(Check(L"INSTALLDIR", folder), L"not in Windows") << folder;
  EXPECT_EQ(Check(L"INSTALLDIR", L"C:\\Program Files\\..\\Tools"), L"");
  // The first row's condition is false; the second's is true.
  EXPECT_EQ(Check(L"COND", Property(L"ProgramFilesFolder")), L"");
  EXPECT_EQ(Check(L"COND", L"C:\\Windows\\Fonts"), L"under Windows");
  D().SetProperty(L"NOTSET", L"1");
  EXPECT_EQ(Check(L"COND", Property(L"ProgramFilesFolder")), L"not applied");
  try {
    Check(L"BAD", L"C:\\Other");
    FAIL() << "no BadCondition";
  } catch (const engine::BadCondition& error) {
    EXPECT_EQ(error.GetErrorCode(), 11009);
    EXPECT_EQ(Argument(error), L"VersionNT >");
  }
}

TEST_F(ValidationTest, ExclusiveChainRefusesAnotherDirectorysFolderAndEndsOnALoop) {
  Load();
  const std::wstring two = Target(L"EX2"), three = Target(L"EX3");
  ASSERT_FALSE(two.empty());
  // EX1 -> EX2 -> EX3 -> EX2 (visited): ends without refusing.
  EXPECT_EQ(Check(L"EX1", L"C:\\Elsewhere"), L"");
  const std::wstring refused =
      L"An incompatible product is installed in directory \"" + three + L"\".  Choose a different directory.";
  EXPECT_EQ(Check(L"EX1", three), refused);
  // Without its backslash the chosen folder gets one.
  EXPECT_EQ(Check(L"EX1", three.substr(0, three.size() - 1)), refused);
  // The same folder in other letters is the same folder.
  std::wstring upper = two;
  for (wchar_t& c : upper) c = towupper(c);
  EXPECT_NE(Check(L"EX1", upper), L"");
  // A chain never compares with the directory's own folder.
  EXPECT_EQ(Check(L"EX2", two), L"");
}

TEST_F(ValidationTest, PassingFolderIsSetAsTargetOnRequest) {
  Load();
  EXPECT_EQ(Check(L"EX1", L"C:\\Chosen", false), L"");
  EXPECT_NE(Target(L"EX1"), L"C:\\Chosen\\");
  EXPECT_EQ(Check(L"EX1", L"C:\\Chosen", true), L"");
  EXPECT_EQ(Target(L"EX1"), L"C:\\Chosen\\");
  // A refused folder is not set.
  EXPECT_NE(Check(L"INSTALLDIR", L"C:\\Windows", true), L"");
  EXPECT_NE(Target(L"INSTALLDIR"), L"C:\\Windows\\");
  // The installer's refusal comes back as the message.
  const std::wstring refused = Check(L"NOSUCHDIR", L"C:\\Chosen", true);
  EXPECT_EQ(refused, L"The directory name is invalid.");
}

TEST_F(ValidationTest, BitnessFoldersOnlyOn64BitWindows) {
  SetMachineIni("[Windows]\nArchitecture=x64\n");
  Load();
  // INSTALLDIR is a 64-bit directory, EX1 a 32-bit one.
  const std::wstring pf = Property(L"ProgramFilesFolder"), pf64 = Property(L"ProgramFiles64Folder");
  ASSERT_NE(pf, pf64);
  EXPECT_EQ(Check(L"INSTALLDIR", pf + L"App"),
            L"\"" + pf + L"App\\\" is a 32-bit directory. You cannot install 64-bit files there.");
  EXPECT_EQ(Check(L"INSTALLDIR", pf64 + L"App"), L"");
  EXPECT_EQ(Check(L"EX1", pf64 + L"App"),
            L"\"" + pf64 + L"App\\\" is a 64-bit directory. You cannot install 32-bit files there.");
  EXPECT_EQ(Check(L"EX1", pf + L"App"), L"");
  // A way round into the 32-bit folder is the 32-bit folder.
  EXPECT_NE(Check(L"INSTALLDIR", pf64 + L"..\\" + pf.substr(3) + L"App"), L"");
}

TEST_F(ValidationTest, BitnessFoldersAreNotTestedOn32BitWindows) {
  SetMachineIni("[Windows]\nArchitecture=x86\n");
  Load();
  D().SetProperty(L"ProgramFiles64Folder", L"C:\\Program Files\\");
  EXPECT_EQ(Check(L"INSTALLDIR", L"C:\\Program Files\\App"), L"");
  EXPECT_EQ(Check(L"EX1", L"C:\\Program Files\\App"), L"");
}

TEST_F(ValidationTest, FeatureTreeReportsEveryMissingParent) {
  Load();
  EXPECT_NO_THROW(D().ValidateFeatureTree());
  host_.reset();
  Load("badtree.msi");
  // Read from the package, then from the rows the feature tree read.
  for (bool populated : {false, true}) {
    if (populated) D().FeatureTreePopulate();
    try {
      D().ValidateFeatureTree();
      ADD_FAILURE() << "no InvalidFeatureTree, populated " << populated;
    } catch (const engine::InvalidFeatureTree& error) {
      EXPECT_EQ(error.GetErrorCode(), 11003);
      // A feature that is its own parent passes; the parent's key is exact.
      EXPECT_EQ(Argument(error),
                L"1. Feature 'Orphan' has invalid parent 'Gone'\r\n2. Feature 'Stray' has invalid parent 'main'")
          << populated;
    }
  }
}

// What a fault of the folder check leaves: the abort, the log lines.
struct FolderFault {
  const char* machine;
  const wchar_t* property;
  const wchar_t* value;
  const wchar_t* text;  // empty: no fault
};

TEST_F(ValidationTest, FolderPropertiesEndTheLoadWhenMissingOrUnreachable) {
  const FolderFault cases[] = {
      {"", nullptr, nullptr, L""},
      {"", L"PersonalFolder", L"", L""},
      {"", L"PersonalFolder", L"Q:\\Docs\\",
       L"Error: This installer needs access to \"My Documents\". However, this location \"Q:\\Docs\\\" is not "
       L"available."},
      {"", L"TARGETDIR", L"", L"TARGETDIR is undefined, the Directory table seems malformed. Aborting..."},
      {"", L"REQDIR", L"", L"Fatal Error!! Required ZQPathsDir property REQDIR is undefined.\r\n"},
      {"[Windows]\nArchitecture=x64\n", L"System64Folder", L"Q:\\Win\\",
       L"Error: This installer needs access to \"System64Folder\"."},
      {"[Windows]\nArchitecture=x86\n", L"System64Folder", L"Q:\\Win\\", L""},
  };
  for (const FolderFault& c : cases) {
    SCOPED_TRACE(c.property ? c.property : L"none");
    if (*c.machine) SetMachineIni(c.machine);
    Lines().clear();
    Load();
    if (c.property) D().SetProperty(c.property, c.value);
    EXPECT_NO_THROW(D().ValidateZQPathDirAndSysFolderProps());
    const bool fault = *c.text != 0;
    EXPECT_EQ(D().IsAborted(), fault);
    EXPECT_EQ(host_->modelApplication.aborted, fault);
    if (fault) {
      EXPECT_EQ(host_->modelApplication.exitCode, 1602);
      EXPECT_EQ(LogCount(c.text), 1u);
      EXPECT_EQ(LogCount(L"Error: Exception in function CDistribution::ValidateZQPathDirAndSysFolderProps\r\n"), 1u);
    }
    // Silent: nobody is asked.
    EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());
    host_.reset();
  }
}

TEST_F(ValidationTest, FolderFaultIsShownWithAUserInterface) {
  WriteMachineFile("drive_c/logs/setup.log", "");
  Load("validate.msi", false, L"C:\\logs\\setup.log");
  D().SetProperty(L"TARGETDIR", L"");
  D().ValidateZQPathDirAndSysFolderProps();
  MsiEnableLogW(0, nullptr, 0);
  // The installer's log (UTF-16) has it too.
  std::string wanted;
  for (char c : std::string("TARGETDIR is undefined")) wanted += {c, '\0'};
  EXPECT_NE(ReadMachineFile("drive_c/logs/setup.log").find(wanted), std::string::npos);
  const auto boxes = plat::TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, L"TARGETDIR is undefined, the Directory table seems malformed. Aborting...");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_TRUE(D().IsAborted());
}

TEST_F(ValidationTest, FolderCheckDoesNothingWhenGeneratingASpecFile) {
  Load();
  host_->modelApplication.generatingSpecFile = true;
  D().SetProperty(L"TARGETDIR", L"");
  D().ValidateZQPathDirAndSysFolderProps();
  EXPECT_FALSE(D().IsAborted());
}

// A spec file's [Directories] as the program applies it after the load:
// its calls reach the distribution the way setup forwards them.
class SpecFileDirectories : public ISpecFileHost {
 public:
  explicit SpecFileDirectories(engine::EngineHost& host) : m_host(host) {}
  CConfigInfo& GetConfiguration() override { return m_host.configuration; }
  bool FindFeature(const std::wstring& name, std::wstring& directory) override {
    return m_host.distribution.FindFeatureDirectory(name.c_str(), directory);
  }
  void SetFeatureDirectory(const std::wstring& name, const std::wstring& path) override {
    m_host.distribution.SetFeatureDirectory(name.c_str(), path.c_str());
  }
  bool ValidateDirectory(const std::wstring& property, const std::wstring& path, std::wstring& message) override {
    CStringW text;
    const bool valid = m_host.distribution.ValidateDirectory(property.c_str(), path.c_str(), text, false);
    message = text.GetString();
    return valid;
  }
  void SetTargetPath(const std::wstring& property, const std::wstring& path) override {
    m_host.distribution.SetTargetPath(property.c_str(), path.c_str());
  }
  void RecordDirectory(const std::wstring&, const std::wstring&) override {}

 private:
  engine::EngineHost& m_host;
};

TEST_F(ValidationTest, SpecFileDirectoryPassesTheRestrictionsFirst) {
  struct Case {
    const char* value;
    const wchar_t* target;  // null: refused and logged
  };
  const Case cases[] = {{"C:\\Program Files\\..\\Windows\\App", nullptr}, {"C:\\Apps\\Mine", L"C:\\Apps\\Mine\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Lines().clear();
    Load();
    D().GetFeatureTree().Populate(D().GetMergedSession().get());
    const std::wstring before = Target(L"INSTALLDIR");
    WriteMachineFile("dist/answers.ini", std::string("[Directories]\nMain=") + c.value + "\n");
    const std::wstring path = Root() + L"\\answers.ini";
    CSpecFileProcessor spec;
    spec.LoadSpecFileInfo(path.c_str(), host_->configuration);
    SpecFileDirectories directories(*host_);
    EXPECT_NO_THROW(spec.ApplySpecFile(&directories));
    const size_t logged = LogCount(L"Error in spec file [Directories] section. Ignoring the bad value. not in Windows");
    EXPECT_EQ(logged, c.target ? 0u : 1u);
    EXPECT_EQ(Target(L"INSTALLDIR"), c.target ? std::wstring(c.target) : before);
    host_.reset();
  }
}

// The end of a generation run: faults of the written spec file first, else
// the user is told.
TEST_F(ValidationTest, FinishingSpecFileGenerationRaisesItsFaultsOrTellsTheUser) {
  Load();
  struct FaultyHost : engine::DefaultInitHost {
    void ThrowSpecFileErrors() override {
      IniErrorList errors;
      errors.push_back(IniError(CStringW(L"Write Error")));
      throw ZQInstallerError::SpecFileErrors("SpecFileProcessor", 1, errors, L"Errors in the spec file.");
    }
  } faulty;
  D().SetInitHost(&faulty);
  EXPECT_THROW(D().FinishSpecFileGeneration(), ZQInstallerError::SpecFileErrors);
  EXPECT_TRUE(plat::TakeShownMessageBoxes().empty());

  D().SetInitHost(nullptr);
  D().FinishSpecFileGeneration();
  const auto boxes = plat::TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Installation customization is complete.");
  EXPECT_EQ(boxes[0].caption, D().GetConfiguration().m_distribution->title);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
}

}  // namespace
