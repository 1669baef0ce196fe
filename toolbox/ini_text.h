/* The toolbox's C-level INI engine: a whole INI file read into a document of
 * sections, items and comment lines, looked up, edited and written back.
 *
 * Names and values are narrow byte strings, neither converted nor checked;
 * only file names are wide. Every function reports through its result: 1
 * (or a count) for success or a hit, 0 when nothing was found, a negative
 * code for an error. Nothing here throws. Positions are 1-based.
 *
 * Pointers returned into the document stay valid until the item or section
 * is removed, renamed or replaced, or the handle is read again or disposed.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IniTextHandle IniTextHandle;

/* Error codes. */
enum {
  INITEXT_E_SEEK = -1,
  INITEXT_E_NAME_TOO_LONG = -2,
  INITEXT_E_UNICODE = -3,
  INITEXT_E_EMPTY_FILE_NAME = -4,
  INITEXT_E_NO_FILE_NAME = -5,
  INITEXT_E_EMPTY_NAME = -6,
  INITEXT_E_MEMORY = -12,
  INITEXT_E_TARGET = -13,
  INITEXT_E_REPLACE = -22,
  INITEXT_E_WRITE = -28,
  INITEXT_E_OPEN_INPUT = -5001,
  INITEXT_E_READ = -5002,
  INITEXT_E_NO_TEMP_NAME = -5003,
  INITEXT_E_OPEN_OUTPUT = -5004,
  INITEXT_E_NOT_INT = -5021,
  INITEXT_E_NOT_UINT = -5022,
  INITEXT_E_NOT_DOUBLE = -5023,
  INITEXT_E_NOT_BOOLEAN = -5024
};

/* Read option bits. */
enum {
  INITEXT_READ_EMPTY_VALUES = 1,
  INITEXT_READ_DOUBLE_QUOTES = 2,
  INITEXT_READ_SINGLE_QUOTES = 4,
  INITEXT_READ_COLON = 8,
  INITEXT_READ_COMMENTS = 16
};

/* Write option bits. */
enum {
  INITEXT_WRITE_BOM = 1,
  INITEXT_WRITE_SAFE = 2,
  INITEXT_WRITE_NUMBERED_TEMP = 4,
  INITEXT_WRITE_SPACED_SEPARATOR = 8,
  INITEXT_WRITE_COMMENTS = 16
};

/* Fills buffer with at most maxChars bytes of the next line and its
 * terminator; reports whether the line is complete and the input ended. */
typedef int (*IniTextLineReader)(void* reader, char* buffer, int maxChars, int* endOfInput, int* endOfLine,
                                 int* lineNumber);
/* Writes one line, given without its line end; 0 or a negative error. */
typedef int (*IniTextLineWriter)(void* context, const char* text);

/* Handle and settings. */
IniTextHandle* IniText_Create(int sorted);
void IniText_Dispose(IniTextHandle* handle);
int IniText_SetReadOptions(IniTextHandle* handle, int bits);
int IniText_SetWriteOptions(IniTextHandle* handle, int maxLineLength, char breakChar, int bits);
int IniText_SetReplaceExisting(IniTextHandle* handle, int flag);
int IniText_SetCaseSensitive(IniTextHandle* handle, int flag);
int IniText_GetCaseSensitive(const IniTextHandle* handle);
int IniText_GetLastLineNumber(const IniTextHandle* handle);
int IniText_GetFirstBadLine(const IniTextHandle* handle);
/* 1 when the last read skipped a UTF-8 byte-order mark. */
int IniText_HadUtf8Mark(const IniTextHandle* handle);
/* The file last read or written successfully, and its last-write time. */
const wchar_t* IniText_GetPath(const IniTextHandle* handle);
uint64_t IniText_GetFileTime(const IniTextHandle* handle);

/* Case-insensitive name order: blanks around the names ignored, ASCII
 * letters upper-cased, bytes compared as signed chars; -1, 0 or 1. */
int IniText_CompareNames(const char* a, const char* b);

/* Reading. */
int IniText_ReadFile(IniTextHandle* handle, const wchar_t* widePath);
int IniText_ReadStream(IniTextHandle* handle, FILE* stream);
int IniText_Parse(IniTextHandle* handle, IniTextLineReader lineReader, void* reader);

/* Enumeration and lookup. */
int IniText_GetSectionCount(const IniTextHandle* handle);
int IniText_GetSectionName(const IniTextHandle* handle, int position, const char** name);
int IniText_GetSectionIndex(const IniTextHandle* handle, const char* name);
int IniText_SectionExists(const IniTextHandle* handle, const char* name);
int IniText_GetItemCount(const IniTextHandle* handle, const char* section);
int IniText_GetItemName(const IniTextHandle* handle, const char* section, int position, const char** name);
int IniText_GetItemValueAt(const IniTextHandle* handle, const char* section, int position, const char** value);
/* By section position, without a name lookup. */
int IniText_GetItemCountAt(const IniTextHandle* handle, int sectionPosition);
int IniText_GetItemAt(const IniTextHandle* handle, int sectionPosition, int position, const char** name,
                      const char** value);
int IniText_ItemExists(IniTextHandle* handle, const char* section, const char* item);
int IniText_GetSectionLine(const IniTextHandle* handle, const char* section);
int IniText_GetItemLine(const IniTextHandle* handle, const char* section, const char* item);
int IniText_GetValuePointer(IniTextHandle* handle, const char* section, const char* item, const char** value);
int IniText_GetString(IniTextHandle* handle, const char* section, const char* item, const char** value);
int IniText_GetStringCopy(IniTextHandle* handle, const char* section, const char* item, char** copy);
int IniText_GetStringBuffer(IniTextHandle* handle, const char* section, const char* item, char* buffer, int size);
/* Comment lines kept with read option 16. */
int IniText_GetTrailingCommentCount(const IniTextHandle* handle);
int IniText_GetTrailingComment(const IniTextHandle* handle, int position, const char** text);

/* Typed and escaped reading. */
int IniText_GetInt(IniTextHandle* handle, const char* section, const char* item, int32_t* value);
int IniText_GetUInt(IniTextHandle* handle, const char* section, const char* item, uint32_t* value);
int IniText_GetDouble(IniTextHandle* handle, const char* section, const char* item, double* value);
int IniText_GetBoolean(IniTextHandle* handle, const char* section, const char* item, int* value);
int IniText_GetEscapedString(IniTextHandle* handle, const char* section, const char* item, const char** value);
int IniText_GetEscapedStringCopy(IniTextHandle* handle, const char* section, const char* item, char** copy);
int IniText_GetEscapedStringBuffer(IniTextHandle* handle, const char* section, const char* item, char* buffer,
                                   int size);
/* New allocations the caller frees with free(); null on memory failure. */
char* IniText_Escape(const char* text);
char* IniText_Unescape(const char* text);

/* Putting values: 1, 0 when a list cannot grow, -6 for an empty name, -12
 * when memory runs out. */
int IniText_PutValue(IniTextHandle* handle, const char* section, const char* item, const char* value, char quote);
int IniText_PutString(IniTextHandle* handle, const char* section, const char* item, const char* value, int quoted,
                      int escaped);
int IniText_PutEscapedString(IniTextHandle* handle, const char* section, const char* item, const char* value);
int IniText_PutQuotedString(IniTextHandle* handle, const char* section, const char* item, const char* value);
int IniText_PutInt(IniTextHandle* handle, const char* section, const char* item, int32_t value);
int IniText_PutUInt(IniTextHandle* handle, const char* section, const char* item, uint32_t value);
int IniText_PutDouble(IniTextHandle* handle, const char* section, const char* item, double value);
int IniText_PutBoolean(IniTextHandle* handle, const char* section, const char* item, int value);

/* Editing. */
int IniText_RemoveItem(IniTextHandle* handle, const char* section, const char* item);
int IniText_RemoveSection(IniTextHandle* handle, const char* section);
int IniText_RenameSection(IniTextHandle* handle, const char* section, const char* newName);
int IniText_Sort(IniTextHandle* handle);
int IniText_SortSection(IniTextHandle* handle, const char* section);
int IniText_SortSections(IniTextHandle* handle);

/* Writing. */
int IniText_WriteFile(IniTextHandle* handle, const wchar_t* widePath);
int IniText_WriteStream(IniTextHandle* handle, FILE* stream);
int IniText_Write(IniTextHandle* handle, IniTextLineWriter lineWriter, void* context);
int IniText_HasFileChanged(const IniTextHandle* handle);

#ifdef __cplusplus
}
#endif
