// The image-help library (IMAGEHLP.DLL, built in): stack walks and symbol
// names for crash reports. The 32-bit names carry 64-bit addresses, as a
// 64-bit program's image-help header gives them.
#pragma once

#include "win/seh.h"
#include "win/types.h"

#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_AMD64 0x8664

#define SYMOPT_UNDNAME 0x00000002
#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_LOAD_LINES 0x00000010

#define UNDNAME_COMPLETE 0x0000
#define UNDNAME_NAME_ONLY 0x1000

typedef enum { AddrMode1616, AddrMode1632, AddrModeReal, AddrModeFlat } ADDRESS_MODE;

typedef struct _tagADDRESS {
  ULONG_PTR Offset;
  WORD Segment;
  ADDRESS_MODE Mode;
} ADDRESS, *LPADDRESS;

typedef struct _tagSTACKFRAME {
  ADDRESS AddrPC;
  ADDRESS AddrReturn;
  ADDRESS AddrFrame;
  ADDRESS AddrStack;
  PVOID FuncTableEntry;
  ULONG_PTR Params[4];
  BOOL Far;
  BOOL Virtual;
  ULONG_PTR Reserved[3];
} STACKFRAME, *LPSTACKFRAME;

typedef struct _IMAGEHLP_SYMBOL {
  DWORD SizeOfStruct;
  ULONG_PTR Address;
  DWORD Size;
  DWORD Flags;
  DWORD MaxNameLength;
  CHAR Name[1];
} IMAGEHLP_SYMBOL, *PIMAGEHLP_SYMBOL;

typedef BOOL(WINAPI* PREAD_PROCESS_MEMORY_ROUTINE)(HANDLE process, ULONG_PTR base, PVOID buffer, DWORD size,
                                                   LPDWORD read);
typedef PVOID(WINAPI* PFUNCTION_TABLE_ACCESS_ROUTINE)(HANDLE process, ULONG_PTR base);
typedef ULONG_PTR(WINAPI* PGET_MODULE_BASE_ROUTINE)(HANDLE process, ULONG_PTR address);
typedef ULONG_PTR(WINAPI* PTRANSLATE_ADDRESS_ROUTINE)(HANDLE process, HANDLE thread, LPADDRESS address);

extern "C" {
BOOL WINAPI SymInitialize(HANDLE process, LPCSTR searchPath, BOOL invadeProcess);
BOOL WINAPI SymCleanup(HANDLE process);
DWORD WINAPI SymSetOptions(DWORD options);
DWORD WINAPI SymGetOptions();
ULONG_PTR WINAPI SymLoadModule(HANDLE process, HANDLE file, LPCSTR imageName, LPCSTR moduleName, ULONG_PTR base,
                               DWORD size);
// Walks the frame-pointer chain from the frame's AddrPC and AddrFrame: the
// first call gives that frame, each later call the one that called it;
// every frame is probed before it is read. False at the end of the chain.
BOOL WINAPI StackWalk(DWORD machine, HANDLE process, HANDLE thread, LPSTACKFRAME frame, PVOID context,
                      PREAD_PROCESS_MEMORY_ROUTINE readMemory, PFUNCTION_TABLE_ACCESS_ROUTINE functionTable,
                      PGET_MODULE_BASE_ROUTINE moduleBase, PTRANSLATE_ADDRESS_ROUTINE translate);
PVOID WINAPI SymFunctionTableAccess(HANDLE process, ULONG_PTR base);
ULONG_PTR WINAPI SymGetModuleBase(HANDLE process, ULONG_PTR address);
// The function holding an address, from the module file's symbol tables (its
// full symbol table when it has one, else the dynamic one), as linked
// (decorated); the displacement from its start.
BOOL WINAPI SymGetSymFromAddr(HANDLE process, ULONG_PTR address, ULONG_PTR* displacement, PIMAGEHLP_SYMBOL symbol);
DWORD WINAPI UnDecorateSymbolName(LPCSTR name, LPSTR outputString, DWORD maxStringLength, DWORD flags);
}
