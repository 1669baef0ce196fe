// The engine's errors: their numbers, argument bounds and how each kind of
// argument is written into the message.
#include "engine/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {

using namespace engine;
namespace zq = ZQInstallerError;

// An empty class whose type information gives UninitializedObject a known name to print. The
// unnamed namespace is part of that name, as the expected text further down shows.
class CPart {};

struct ErrorCase {
  const char* name;
  // A factory rather than a finished object, so that errors of different classes fit in one table
  // and each is built inside its own trace.
  std::function<std::unique_ptr<zq::IInstallerError>()> make;
  int code;
  // The highest valid argument number; numbering starts at 1.
  int arguments;
};

// Builds a factory for errors whose constructor takes file, line, the given arguments and a
// closing null. The lambda copies the arguments, because it runs after Make has returned.
// UninitializedObject is written out in the table instead, since type information cannot be
// copied.
template <typename E, typename... A>
std::function<std::unique_ptr<zq::IInstallerError>()> Make(A... args) {
  return [=] { return std::make_unique<E>(__FILE__, __LINE__, args..., nullptr); };
}

TEST(EngineErrors, CodesAndArgumentBounds) {
  const std::vector<CStringW> list{CStringW(L"a")};
  const ErrorCase cases[] = {
      {"UninitializedObject",
       [] { return std::make_unique<UninitializedObject>(__FILE__, __LINE__, typeid(CPart), L"x", nullptr); }, 10003,
       2},
      {"ValueOutOfRange", Make<ValueOutOfRange>(L"Volume Number", 2L), 10011, 2},
      {"DllUnloadFailed", Make<DllUnloadFailed>(L"msi.dll"), 10012, 1},
      {"InvalidFeatureTree", Make<InvalidFeatureTree>(list), 11003, 1},
      {"InvalidDependencies", Make<InvalidDependencies>(L"r"), 11004, 1},
      {"BadCondition", Make<BadCondition>(L"c"), 11009, 1},
      {"MultipleCoreParts", Make<MultipleCoreParts>(list), 11011, 1},
      {"ServiceControlError", Make<ServiceControlError>(L"MSIServer", L"OpenService", 5UL, L"Denied."), 12006, 4},
      {"LaunchConditionFailed", Make<LaunchConditionFailed>(L"VersionNT", L"Needs NT"), 12010, 2},
      {"MSIServiceStartError", Make<MSIServiceStartError>(L"m"), 12011, 1},
      {"MissingPatchReq", Make<MissingPatchReq>(L"p", 3), 12012, 2},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = c.make();
    EXPECT_EQ(e->GetErrorCode(), c.code);
    // Tests both sides of the range. For ServiceControlError, with four arguments, 0 and 5 are
    // refused and 4 is accepted below. A refusal returns false but still writes a fixed text to
    // the stream.
    for (int n : {0, c.arguments + 1}) {
      std::wostringstream out;
      EXPECT_FALSE(e->GetArgument(n, out));
      EXPECT_EQ(out.str(), L"<Invalid argument number!>");
    }
    std::wostringstream last;
    EXPECT_TRUE(e->GetArgument(c.arguments, last));
  }
}

// The return value is dropped, so a number out of range would show up as the text for invalid
// arguments.
std::wstring Arg(const zq::IInstallerError& e, int n) {
  std::wostringstream out;
  e.GetArgument(n, out);
  return out.str();
}

TEST(EngineErrors, ArgumentsAsWritten) {
  EXPECT_EQ(Arg(ValueOutOfRange(__FILE__, __LINE__, L"BrokenDependency Index", -4, nullptr), 2), L"-4");
  EXPECT_EQ(Arg(InvalidFeatureTree(__FILE__, __LINE__, {CStringW(L"Only")}, nullptr), 1), L"Only");
  // An empty list is allowed and gives an empty text, not an error.
  EXPECT_EQ(Arg(InvalidFeatureTree(__FILE__, __LINE__, {}, nullptr), 1), L"");
  // List entries are joined without a separator; the line breaks in the result come from the
  // entries themselves.
  EXPECT_EQ(Arg(MultipleCoreParts(__FILE__, __LINE__, {CStringW(L"A\n"), CStringW(L"B\n")}, nullptr), 1), L"A\nB\n");
  // The class's readable name, never the compiler's mangled one.
  EXPECT_EQ(Arg(UninitializedObject(__FILE__, __LINE__, typeid(CPart), L"m_parts", nullptr), 1),
            L"(anonymous namespace)::CPart");
  // The numeric error code is the third argument and is written in plain decimal.
  EXPECT_EQ(Arg(ServiceControlError(__FILE__, __LINE__, L"MSIServer", L"ControlService", 1061, L"x", nullptr), 3),
            L"1061");
  EXPECT_STREQ(DllUnloadFailed(__FILE__, __LINE__, L"msi.dll", nullptr).GetDescription(),
               L"Fatal Error.  msi.dll module failed to unload.");
  // Thrown by value: the copy keeps every argument.
  try {
    throw LaunchConditionFailed(__FILE__, __LINE__, L"VersionNT >= 600", L"Needs a newer system.", nullptr);
  } catch (const zq::IInstallerError& e) {
    EXPECT_EQ(Arg(e, 1), L"VersionNT >= 600");
    EXPECT_EQ(Arg(e, 2), L"Needs a newer system.");
  }
}

}  // namespace
