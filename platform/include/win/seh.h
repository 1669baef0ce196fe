// Structured exceptions: RaiseException, the C run-time's per-thread
// translator hook and the unhandled-exception filter.
//
// C++ can't unwind out of a signal handler, so the two paths differ:
// RaiseException hands its record to the calling thread's translator, which
// throws a C++ exception of the program's own; a real processor fault (a
// fault signal) builds the same record and context, calls the unhandled
// filter and ends the process with the exception code.
//
// The context keeps the 32-bit register names of the x86 CONTEXT; its
// general registers are pointer-sized, so that addresses on this 64-bit
// platform are whole (EIP holds the instruction pointer, EBP the frame
// pointer, ESP the stack pointer).
#pragma once

#include "win/types.h"
#include "win/winerror.h"

#ifndef __cdecl
#define __cdecl
#endif

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0

#ifndef STATUS_BREAKPOINT
#define STATUS_BREAKPOINT ((DWORD)0x80000003L)
#endif
#ifndef STATUS_ILLEGAL_INSTRUCTION
#define STATUS_ILLEGAL_INSTRUCTION ((DWORD)0xC000001DL)
#endif
#ifndef STATUS_INTEGER_DIVIDE_BY_ZERO
#define STATUS_INTEGER_DIVIDE_BY_ZERO ((DWORD)0xC0000094L)
#endif
#ifndef STATUS_FLOAT_DIVIDE_BY_ZERO
#define STATUS_FLOAT_DIVIDE_BY_ZERO ((DWORD)0xC000008EL)
#endif
#ifndef STATUS_STACK_OVERFLOW
#define STATUS_STACK_OVERFLOW ((DWORD)0xC00000FDL)
#endif
#define EXCEPTION_ACCESS_VIOLATION STATUS_ACCESS_VIOLATION

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

typedef struct _CONTEXT {
  DWORD ContextFlags;
  DWORD SegGs;
  DWORD SegFs;
  DWORD SegEs;
  DWORD SegDs;
  ULONG_PTR Edi;
  ULONG_PTR Esi;
  ULONG_PTR Ebx;
  ULONG_PTR Edx;
  ULONG_PTR Ecx;
  ULONG_PTR Eax;
  ULONG_PTR Ebp;
  ULONG_PTR Eip;
  DWORD SegCs;
  DWORD EFlags;
  ULONG_PTR Esp;
  DWORD SegSs;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS, *LPEXCEPTION_POINTERS;

typedef void(__cdecl* _se_translator_function)(unsigned int code, EXCEPTION_POINTERS* pointers);
typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* pointers);

extern "C" {
// The record and the context stay valid on the raising thread until it
// raises again, so an exception object may keep the pointers.
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments);
// The calling thread's translator; returns the one it replaces.
_se_translator_function __cdecl _set_se_translator(_se_translator_function translator);
// The process-wide filter, called for an exception nothing handled (a raised
// one without a translator, or a fault signal); returns the one it replaces.
// Installing the first filter also catches the fault signals.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Memory probes that never touch the memory: false when every byte of the
// range is readable (writable).
BOOL WINAPI IsBadReadPtr(const void* address, UINT_PTR size);
BOOL WINAPI IsBadWritePtr(void* address, UINT_PTR size);
// No debugger is attached: the text reaches standard error only when the
// environment variable SETUP_DEBUG_OUTPUT is set.
void WINAPI OutputDebugStringA(LPCSTR text);
void WINAPI OutputDebugStringW(LPCWSTR text);
}
