#ifndef TOLM_RECORD_FORMAT_H_
#define TOLM_RECORD_FORMAT_H_

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "undo_folder.h"

// The undo record, TOLMBack\record: the one place its format is told.
//
// Lines are only ever appended. Each line is the fingerprint of its body
// (16 lower-case hexadecimal digits of XXH3), a blank, and the body: fields
// separated by tabs, a field's tab, line break, carriage return and
// percent sign written as %09, %0A, %0D and %25. A line whose fingerprint
// does not match (torn by a kill, or damaged) is not read.
//
// PATH is a Windows path relative to the game folder
// ("data\proto\items\1.PRO"), spelled as the game folder spells it; RUN a run's
// number, which names its folder of saved originals (TOLMBack\RUN\PATH); PRINT
// a file's fingerprint, "-" where there is none.
//
//   version N         the format of the lines after it. A record without
//                     one begins in version 1; the installer writes a new
//                     version line whenever it appends to an older record,
//                     and a record of a version above kRecordVersion is
//                     not read at all.
//   run RUN TIME      an install run begins (TIME, UTC, from version 2).
//   a LETTERS         (2) the answers the dialogue accepted so far in the
//                     run, each line all of them.
//   f PATH            a folder the next copy line makes.
//   w PATH new NEW SOURCE        before a copy line: PATH is not there;
//   w PATH kept NEW SOURCE       what is there is the installer's own, or
//                                an original saved before;
//   w PATH saved RUN PRINT NEW SOURCE  a file that is saved as RUN's
//                                original before it is written over;
//   w PATH link RUN TARGET NEW SOURCE  (2) a symbolic link to TARGET,
//                                kept as RUN's original.
//                     NEW is the fingerprint of what will be written, and
//                     SOURCE the archive's file it comes from (both from
//                     version 2; version 1 ends after "new", "kept" or
//                     PRINT).
//   d PATH PRINT      after the line ran: what PATH then holds ("-": no
//                     file).
//   n LINE            the copy line LINE never ran; "d" lines follow.
//   t PATH / T PATH   the rewrite of ddraw.ini began its temporary file
//                     PATH / that file is gone.
//   x PRINT TIME OFFSET=BYTE...  Fallout2.exe before its first patch:
//                     its fingerprint, its modification time in
//                     nanoseconds ("-" when unknown; no TIME in version
//                     1), and each original byte (hexadecimal) at each
//                     patched offset (hexadecimal, rising).
//   b / B PRINT / b-  the backup TOLMBack.exe is begun / made, holding
//                     PRINT / not made by this installer.
//   torn              (2) the write before it failed part-way: nothing
//                     is glued onto the line it cut.
//
// src/record_reader is the one reader, of every version.

// A path below TOLMBack ("record", "lock", "2\\data\\...").
std::filesystem::path undo_path(std::string_view below);

// The file below TOLMBack that holds a saved original.
std::filesystem::path saved_original_path(const std::string& run,
                                          const std::string& path);

// The version of the lines this installer writes.
inline constexpr int kRecordVersion = 2;

std::string record_line(const std::vector<std::string>& fields);
// The same, appended to `out`.
void append_record_line(std::string& out,
                        std::initializer_list<std::string_view> fields);

// False for a torn or damaged line, which is then to be ignored.
bool parse_record_line(std::string_view line, std::vector<std::string>& fields);

// A fingerprint field of the record ("-" for none). False when the field is
// no fingerprint.
bool parse_print(std::string_view text, std::uint64_t& print);

#endif  // TOLM_RECORD_FORMAT_H_
