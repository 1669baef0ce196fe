// The application's errors: one class per failure, whose error code and
// message id are one number, whose text comes from the program's string table
// (or the language resource module) and whose arguments fill its %N
// placeholders.
#pragma once

#include <ostream>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "afx/cstring.h"
#include "toolbox/installer_error.h"
#include "toolbox/ini_error_list.h"
#include "toolbox/system_errors.h"

namespace ZQInstallerError {

// The application's resource-module getter: the language resource module of
// the configuration when one is loaded, else the program's own module. The
// application registers the provider of the language module at start-up.
HMODULE GetApplicationResourceModule(int code);
void SetLanguageResourceModuleProvider(HMODULE (*provider)());

// The readable name of a type, the same on every run ("CPart",
// "OstraToolbox::IniTextFile").
std::string TypeDisplayName(const std::type_info& type);

// The display name of a Windows Installer install state.
const wchar_t* GetInstallStateName(int state);

namespace args {

struct Text {
  using Param = const wchar_t*;
  explicit Text(Param v) : value(v ? v : L"") {}
  CStringW value;
  void Write(std::wostream& out) const { out << value.GetString(); }
};
struct Number {
  using Param = unsigned long;
  explicit Number(Param v) : value(v) {}
  unsigned long value;
  void Write(std::wostream& out) const { out << value; }
};
struct Signed {
  using Param = long;
  explicit Signed(Param v) : value(v) {}
  long value;
  void Write(std::wostream& out) const { out << value; }
};
struct TypeName {
  using Param = const std::type_info&;
  explicit TypeName(Param v) : value(TypeDisplayName(v)) {}
  std::string value;
  void Write(std::wostream& out) const;
};
struct Module {
  using Param = HMODULE;
  explicit Module(Param v) : value(v) {}
  HMODULE value;
  void Write(std::wostream& out) const;  // 16 upper-case hexadecimal digits
};
// A resource named by text or by integer id (MAKEINTRESOURCE).
struct ResourceName {
  using Param = const wchar_t*;
  explicit ResourceName(Param v);
  CStringW name;
  unsigned id = 0;
  bool isId = false;
  void Write(std::wostream& out) const;
};
struct WinError {
  using Param = const WindowsError&;
  explicit WinError(Param v) : value(v) {}
  WindowsError value;
  void Write(std::wostream& out) const { out << value; }
};
struct MsiError {
  using Param = const MsiInstallerError&;
  explicit MsiError(Param v) : value(v) {}
  MsiInstallerError value;
  void Write(std::wostream& out) const { out << value; }
};
struct TextList {
  using Param = const std::vector<CStringW>&;
  explicit TextList(Param v) : value(v) {}
  std::vector<CStringW> value;
};
// Entries separated by CR LF.
struct LineList : TextList {
  using TextList::TextList;
  void Write(std::wostream& out) const;
};
// Entries one after another, as given.
struct JoinedList : TextList {
  using TextList::TextList;
  void Write(std::wostream& out) const;
};
struct IniErrors {
  using Param = const IniErrorList&;
  explicit IniErrors(Param v) : value(v) {}
  IniErrorList value;
  void Write(std::wostream& out) const { out << value; }
};
struct InstallState {
  using Param = int;
  explicit InstallState(Param v) : value(v) {}
  int value;
  void Write(std::wostream& out) const { out << GetInstallStateName(value); }
};

}  // namespace args

class VornInstallerError : public IInstallerError {
 public:
  using IInstallerError::IInstallerError;
  VornInstallerError(const VornInstallerError&) = default;
};

class UserInstallerError : public VornInstallerError {
 public:
  using VornInstallerError::VornInstallerError;
  UserInstallerError(const UserInstallerError&) = default;
};

// The string that reports an error: its number, except where the string
// table gives that number to another text (12012 is the .NET Framework 4
// prompt, so a missing patch requirement has a string of its own).
constexpr int kMissingPatchReqMessage = 12030;
constexpr int MessageIdOf(int number) { return number == 12012 ? kMissingPatchReqMessage : number; }

// One concrete error: its number and the kinds of its arguments, 1 to N.
template <int Number, typename Base, typename... Args>
class ApplicationError : public Base {
 public:
  static constexpr int kNumber = Number;

  ApplicationError(const char* sourceFile, int line, typename Args::Param... values, const wchar_t* debugText)
      : Base(sourceFile, line, Number, &GetApplicationResourceModule, MessageIdOf(Number), debugText),
        m_args(Args(values)...) {}
  ApplicationError(const ApplicationError&) = default;

  bool GetArgument(int n, std::wostream& out) const override {
    if (n >= 1 && n <= static_cast<int>(sizeof...(Args))) {
      WriteArg(n, out, std::index_sequence_for<Args...>());
      return true;
    }
    out << L"<Invalid argument number!>";
    return false;
  }

  template <size_t I>
  const auto& Arg() const {
    return std::get<I - 1>(m_args);
  }

 private:
  template <size_t... I>
  void WriteArg(int n, std::wostream& out, std::index_sequence<I...>) const {
    ((static_cast<int>(I) + 1 == n ? std::get<I>(m_args).Write(out) : void()), ...);
  }

  std::tuple<Args...> m_args;
};

#define ZQ_APP_ERROR(name, number, base, ...)                         \
  class name : public ApplicationError<number, base, ##__VA_ARGS__> { \
   public:                                                            \
    using ApplicationError<number, base, ##__VA_ARGS__>::ApplicationError; \
  }

ZQ_APP_ERROR(DlgCreateError, 10001, VornInstallerError, args::Text, args::Number);
ZQ_APP_ERROR(ObjectNotFound, 10002, VornInstallerError, args::TypeName, args::Text, args::Text);
ZQ_APP_ERROR(UninitializedObject, 10003, VornInstallerError, args::TypeName, args::Text);
ZQ_APP_ERROR(OperationAborted, 10004, VornInstallerError, args::Text);
ZQ_APP_ERROR(PriorOperationRequired, 10005, VornInstallerError, args::Text, args::Text);
ZQ_APP_ERROR(ResourceNotFound, 10006, VornInstallerError, args::Module, args::Text, args::ResourceName, args::Number);
ZQ_APP_ERROR(InvalidResourceModule, 10007, VornInstallerError, args::Text, args::WinError);
ZQ_APP_ERROR(LinkedDistCreateProcess, 10008, VornInstallerError, args::Text, args::Text, args::WinError);
ZQ_APP_ERROR(TempCopyCreationFailed, 10009, VornInstallerError, args::Text, args::Text, args::WinError);
ZQ_APP_ERROR(IncorrectVolume, 10010, VornInstallerError, args::Text, args::Text, args::Number, args::Number);
ZQ_APP_ERROR(ValueOutOfRange, 10011, VornInstallerError, args::Text, args::Signed);
ZQ_APP_ERROR(DllUnloadFailed, 10012, VornInstallerError, args::Text);
ZQ_APP_ERROR(ZQSystemInfoFailure, 10014, VornInstallerError);
ZQ_APP_ERROR(InstallSessionOpenError, 11002, VornInstallerError, args::MsiError, args::Text);
ZQ_APP_ERROR(InvalidFeatureTree, 11003, VornInstallerError, args::LineList);
ZQ_APP_ERROR(InvalidDependencies, 11004, VornInstallerError, args::Text);
ZQ_APP_ERROR(NoIniFile, 11005, VornInstallerError, args::Text);
ZQ_APP_ERROR(IniFileErrors, 11006, VornInstallerError, args::IniErrors);
ZQ_APP_ERROR(LinkDistFakeFeature, 11007, VornInstallerError, args::Text);
ZQ_APP_ERROR(BadCondition, 11009, VornInstallerError, args::Text);
ZQ_APP_ERROR(Mult3rdPartyFeatures, 11010, VornInstallerError, args::Text, args::Text);
ZQ_APP_ERROR(MultipleCoreParts, 11011, VornInstallerError, args::JoinedList);
ZQ_APP_ERROR(InvalidFakeFeature, 11012, VornInstallerError, args::Text);
ZQ_APP_ERROR(MissingFileError, 11501, VornInstallerError, args::Text);

ZQ_APP_ERROR(CmdLineError, 12001, UserInstallerError, args::Number);
ZQ_APP_ERROR(SpecFileErrors, 12002, UserInstallerError, args::IniErrors);
ZQ_APP_ERROR(MutexNotGrabbed, 12003, UserInstallerError);
ZQ_APP_ERROR(NoAdminPriv, 12004, UserInstallerError);
ZQ_APP_ERROR(LinkedDistVolumeInvalid, 12005, UserInstallerError, args::Text, args::Text, args::Text, args::Text, args::Text);
ZQ_APP_ERROR(ServiceControlError, 12006, UserInstallerError, args::Text, args::Text, args::Number, args::Text);
ZQ_APP_ERROR(LogFileError, 12007, UserInstallerError, args::Text, args::Number, args::Text);
ZQ_APP_ERROR(MissingOSReq, 12009, UserInstallerError, args::Text, args::Text);
ZQ_APP_ERROR(LaunchConditionFailed, 12010, UserInstallerError, args::Text, args::Text);
ZQ_APP_ERROR(MSIServiceStartError, 12011, UserInstallerError, args::Text);
ZQ_APP_ERROR(MissingPatchReq, 12012, UserInstallerError, args::Text, args::InstallState);

#undef ZQ_APP_ERROR

}  // namespace ZQInstallerError
