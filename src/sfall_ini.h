#ifndef TOLM_SFALL_INI_H_
#define TOLM_SFALL_INI_H_

#include <filesystem>
#include <iosfwd>
#include <string_view>

#include "step_refusal.h"

// ddraw.ini by its path in the game folder, as the record names it.
inline constexpr std::string_view kIniPath = "ddraw.ini";

// The installer's lines in ddraw.ini: its marker, and the entry below it,
// for the executable of Dravek's RP/UP or of the Megamod.
inline constexpr std::string_view kSfallMarkerLine =
    ";This line added by TOLM!";
inline constexpr std::string_view kDravekCrcLine = "ExtraCRC=0xe75aa121";
inline constexpr std::string_view kMegamodCrcLine = "ExtraCRC=0xeb26b9d7";

// Writes the ExtraCRC entry for the player's game executable below each
// [Main] line of ddraw.ini, replacing the entries of earlier runs. Does
// nothing for players of neither modification. False when the file could
// not be rewritten: it is then left as it was and the failure line is said.
bool add_sfall_crc();

// What stops that rewrite before it writes anything, as the game folder is
// now: a link to nothing, a ddraw.ini that is read-only or cannot be read,
// a TEMP in the way. Nothing for players of neither modification.
StepRefusal sfall_entry_refusal();

// The entry line the install writes for the answers so far (empty for
// players of neither modification), and the marker line above it.
std::string_view sfall_entry_line();
std::string_view sfall_marker_line();

// The rewrite itself, from `in` to `out`: drops the marker line and the
// known entry lines, writes every other line followed by a line break, and
// the four-line block with `entry_line` after each [Main] line. A trailing
// carriage return is not part of a line; the line breaks written are CRLF
// when the first line break read is, else LF. Reads in chunks, so memory
// stays the same for any size. Returns the number of [Main] lines.
int rewrite_sfall_lines(std::istream& in,
                        std::ostream& out,
                        std::string_view entry_line);

// The uninstall's rewrite of a ddraw.ini changed since the install, from
// `in` to `out`: takes out only the installer's lines, each marker line,
// the line directly below it when it is one of the known entry lines, the
// blank line directly before the marker and the blank line directly after
// that entry; every other line stays, with the file's own line breaks (as
// the install's rewrite decides them). Returns the number of lines taken
// out.
int strip_sfall_lines(std::istream& in, std::ostream& out);

// True when `temp` holds what a rewrite of `ini` (the file ddraw.ini stands
// for) writes, with either entry, or the beginning of it: what a run killed
// while it wrote its TEMP left there.
bool holds_sfall_rewrite(const std::filesystem::path& temp,
                         const std::filesystem::path& ini);

#endif  // TOLM_SFALL_INI_H_
