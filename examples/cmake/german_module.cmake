# Writes the script of the German standard resource module: every string of
# the program (its preprocessed resource script PROGRAM) in German, taken
# from TRANSLATIONS where that script has the string, else from the
# program's own German table, else in English, all under the German
# language id.
#   cmake -DPROGRAM=<file> -DTRANSLATIONS=<file.rc> -DOUT=<file.rc> -P german_module.cmake

# read_strings(file prefix): <prefix>_<language>_<id> = the quoted text, and
# <prefix>_ids, for every STRINGTABLE entry of the file.
# Brackets and semicolons would split or join CMake's list items: they are
# held as placeholders until the file is written.
macro(read_strings file prefix)
  file(READ "${file}" content)
  string(REPLACE "[" "@LB@" content "${content}")
  string(REPLACE "]" "@RB@" content "${content}")
  string(REPLACE ";" "@SC@" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(language 0x09)
  set(inside OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*LANGUAGE[ \t]+LANG_GERMAN")
      set(language 0x07)
    elseif(line MATCHES "^[ \t]*LANGUAGE[ \t]+([0-9A-Fa-fx]+)")
      set(language ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*STRINGTABLE")
      set(inside ON)
    elseif(line MATCHES "^[ \t]*END")
      set(inside OFF)
    elseif(inside)
      # A macro of the program's scripts may put many entries on one line.
      string(REGEX MATCHALL "[0-9]+[ \t]+\"([^\"]|\"\")*\"" entries "${line}")
      foreach(entry IN LISTS entries)
        string(REGEX MATCH "^([0-9]+)[ \t]+(.*)$" parsed "${entry}")
        set(${prefix}_${language}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        list(APPEND ${prefix}_ids ${CMAKE_MATCH_1})
      endforeach()
    endif()
  endforeach()
endmacro()

read_strings("${PROGRAM}" program)
read_strings("${TRANSLATIONS}" german)
list(REMOVE_DUPLICATES program_ids)
list(SORT program_ids COMPARE NATURAL)

set(text "// Generated from the program's resources and the German translations.\nLANGUAGE 0x07, 0x01\nSTRINGTABLE\nBEGIN\n")
foreach(id IN LISTS program_ids)
  if(DEFINED german_0x07_${id})
    set(value "${german_0x07_${id}}")
  elseif(DEFINED program_0x07_${id})
    set(value "${program_0x07_${id}}")
  else()
    set(value "${program_0x09_${id}}")
  endif()
  if(NOT value STREQUAL "")
    string(APPEND text "    ${id} ${value}\n")
  endif()
endforeach()
string(APPEND text "END\n")
string(REPLACE "@LB@" "[" text "${text}")
string(REPLACE "@RB@" "]" text "${text}")
string(REPLACE "@SC@" ";" text "${text}")
file(WRITE "${OUT}" "${text}")
