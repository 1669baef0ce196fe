// Error-context guards: a toolbox function records its name and arguments
// at entry; only when it is left by an exception does the record become one
// error-detail line of the report being built.
#pragma once

#include <exception>
#include <type_traits>

#include "logging/errors.h"

namespace OstraToolbox {

// The writer every guard calls: a printf-style wide function.
using ErrorContextWriter = void (*)(const wchar_t* format, ...);

template <typename Format, ErrorContextWriter Writer>
class CallWithNoOptionalArgs {
 public:
  explicit CallWithNoOptionalArgs(Format format_) : format(format_) {}
  virtual ~CallWithNoOptionalArgs() = default;
  CallWithNoOptionalArgs(const CallWithNoOptionalArgs&) = delete;
  CallWithNoOptionalArgs& operator=(const CallWithNoOptionalArgs&) = delete;

  virtual void Invoke() { Writer(format); }

 protected:
  Format format;
};

// Arguments travel through "..." to the writer: they are stored by value and
// must be scalars (a text is stored as its pointer and must outlive the guard).
template <typename Format, ErrorContextWriter Writer, typename A1>
class CallWith1OptionalArg : public CallWithNoOptionalArgs<Format, Writer> {
  static_assert(std::is_scalar_v<A1>, "guard arguments are passed through varargs");

 public:
  CallWith1OptionalArg(Format format_, A1 first) : CallWithNoOptionalArgs<Format, Writer>(format_), firstArg(first) {}
  void Invoke() override { Writer(this->format, firstArg); }

 protected:
  A1 firstArg;
};

template <typename Format, ErrorContextWriter Writer, typename A1, typename A2>
class CallWith2OptionalArgs : public CallWith1OptionalArg<Format, Writer, A1> {
  static_assert(std::is_scalar_v<A2>, "guard arguments are passed through varargs");

 public:
  CallWith2OptionalArgs(Format format_, A1 first, A2 second)
      : CallWith1OptionalArg<Format, Writer, A1>(format_, first), secondArg(second) {}
  void Invoke() override { Writer(this->format, this->firstArg, secondArg); }

 protected:
  A2 secondArg;
};

template <typename Format, ErrorContextWriter Writer, typename A1, typename A2, typename A3>
class CallWith3OptionalArgs : public CallWith2OptionalArgs<Format, Writer, A1, A2> {
  static_assert(std::is_scalar_v<A3>, "guard arguments are passed through varargs");

 public:
  CallWith3OptionalArgs(Format format_, A1 first, A2 second, A3 third)
      : CallWith2OptionalArgs<Format, Writer, A1, A2>(format_, first, second), thirdArg(third) {}
  void Invoke() override { Writer(this->format, this->firstArg, this->secondArg, thirdArg); }

 protected:
  A3 thirdArg;
};

// The holder a guarded function declares first. It compares the number of
// exceptions in flight at its end with the number at its start, so a guard
// used inside a destructor that runs during unwinding stays silent unless an
// exception leaves that destructor's own scope.
class ErrorContextScope {
 public:
  using Guard = CallWithNoOptionalArgs<const wchar_t*, &AddErrorMessageToDebugLog>;

  template <typename... Args>
  explicit ErrorContextScope(const wchar_t* format, Args... args) : m_guard(MakeGuard(format, args...)) {}
  ~ErrorContextScope() {
    if (!m_guard) return;
    if (std::uncaught_exceptions() > m_uncaught) {
      // Nothing may leave a destructor while an exception unwinds.
      try {
        m_guard->Invoke();
      } catch (...) {
      }
    }
    delete m_guard;
    m_guard = nullptr;
  }
  ErrorContextScope(const ErrorContextScope&) = delete;
  ErrorContextScope& operator=(const ErrorContextScope&) = delete;

 private:
  template <typename... Args>
  static Guard* MakeGuard(const wchar_t* format, Args... args) {
    constexpr ErrorContextWriter writer = &AddErrorMessageToDebugLog;
    static_assert(sizeof...(Args) <= 3, "a guard records at most three arguments");
    if constexpr (sizeof...(Args) == 0)
      return new CallWithNoOptionalArgs<const wchar_t*, writer>(format);
    else if constexpr (sizeof...(Args) == 1)
      return new CallWith1OptionalArg<const wchar_t*, writer, Args...>(format, args...);
    else if constexpr (sizeof...(Args) == 2)
      return new CallWith2OptionalArgs<const wchar_t*, writer, Args...>(format, args...);
    else
      return new CallWith3OptionalArgs<const wchar_t*, writer, Args...>(format, args...);
  }

  int m_uncaught = std::uncaught_exceptions();
  Guard* m_guard;
};

// The usual guard of a toolbox function: "OstraToolbox: Error in %s function".
inline constexpr const wchar_t kErrorInFunction[] = L"OstraToolbox: Error in %s function";
// The same for a name recorded as narrow text.
inline constexpr const wchar_t kErrorInFunctionNarrow[] = L"OstraToolbox: Error in %hs function";

}  // namespace OstraToolbox
