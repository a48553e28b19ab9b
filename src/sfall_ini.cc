#include "sfall_ini.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "file_look.h"
#include "file_move.h"
#include "file_read.h"
#include "file_remove.h"
#include "fingerprint.h"
#include "install_state.h"
#include "new_file.h"
#include "paths.h"
#include "undo_record.h"

namespace fs = std::filesystem;

static constexpr std::string_view kMarkerLine = kSfallMarkerLine;
// The entries this installer takes out: an older one it never writes, and
// the two it writes (in this order: the code below picks them by place).
static constexpr std::string_view kKnownCrcLines[] = {
    "ExtraCRC=0xe348e17f",
    kDravekCrcLine,
    kMegamodCrcLine,
};
static constexpr std::string_view kMainSection = "[Main]";
// Bytes read or written at a time.
static constexpr std::size_t kChunkSize = 1 << 20;

static constexpr std::string_view kReadOnlyLine =
    "ddraw.ini is read-only, so it was left as it was.";
static constexpr std::string_view kUnreadableLine =
    "ddraw.ini cannot be read, so it was left as it was.";
static constexpr std::string_view kTempInTheWayLine =
    "A file or folder named TEMP is in the way, so ddraw.ini was left as it "
    "was.";
static constexpr std::string_view kNoTempLine =
    "TEMP cannot be created here, so ddraw.ini was left as it was.";
static constexpr std::string_view kNotRecordedLine =
    "The original cannot be saved in TOLMBack, so ddraw.ini was left as it "
    "was.";
static constexpr std::string_view kNotRewrittenLine =
    "ddraw.ini could not be rewritten, so it was left as it was.";
static constexpr std::string_view kDanglingLinkLine =
    "ddraw.ini is a link to a file that is not there, so it was left as it "
    "was.";

static bool is_removed_line(std::string_view line) {
  if (line == kMarkerLine)
    return true;
  for (std::string_view known : kKnownCrcLines) {
    if (line == known)
      return true;
  }
  return false;
}

// Collects output and hands it on a chunk at a time.
static void put(std::string& pending,
                std::ostream& out,
                std::string_view text) {
  pending.append(text);
  if (pending.size() >= kChunkSize) {
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    pending.clear();
  }
}

int rewrite_sfall_lines(std::istream& in,
                        std::ostream& out,
                        std::string_view entry_line) {
  std::vector<char> chunk(kChunkSize);
  std::string pending;
  pending.reserve(2 * kChunkSize);
  std::string_view eol;  // decided by the first line break
  int main_lines = 0;
  // Bytes at the start of `chunk` that belong to a line not yet ended.
  std::size_t kept = 0;
  // That line was too long for one chunk: its start is written already, and
  // it is no line to compare.
  bool long_line = false;

  // One whole line; `line` may still end in the carriage return.
  auto finish_line = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (eol.empty())
      eol = "\n";
    if (!long_line && is_removed_line(line))
      return;
    put(pending, out, line);
    put(pending, out, eol);
    if (!long_line && line == kMainSection) {
      ++main_lines;
      put(pending, out, eol);
      put(pending, out, kMarkerLine);
      put(pending, out, eol);
      put(pending, out, entry_line);
      put(pending, out, eol);
      put(pending, out, eol);
    }
  };

  for (;;) {
    in.read(chunk.data() + kept,
            static_cast<std::streamsize>(chunk.size() - kept));
    std::size_t filled = kept + static_cast<std::size_t>(in.gcount());
    bool at_end = filled == kept;
    const char* data = chunk.data();
    std::size_t start = 0;
    while (const void* found =
               std::memchr(data + start, '\n', filled - start)) {
      std::size_t end = static_cast<const char*>(found) - data;
      if (eol.empty())
        eol = end > start && data[end - 1] == '\r' ? "\r\n" : "\n";
      finish_line(std::string_view(data + start, end - start));
      long_line = false;
      start = end + 1;
    }
    std::size_t rest = filled - start;
    if (at_end) {
      if (rest > 0 || long_line)
        finish_line(std::string_view(data + start, rest));
      break;
    }
    if (rest == chunk.size()) {
      // A line longer than a chunk: pass it on, but for a last carriage
      // return, which may turn out to be part of the line break.
      std::size_t passed = data[rest - 1] == '\r' ? rest - 1 : rest;
      put(pending, out, std::string_view(data, passed));
      rest -= passed;
      start += passed;
      long_line = true;
    }
    if (!out)
      break;
    std::memmove(chunk.data(), data + start, rest);
    kept = rest;
  }
  out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  return main_lines;
}

namespace {
// A stream's buffer that hands what is written to `put` at once; a put
// that says false fails the stream.
class PutWriter : public std::streambuf {
 public:
  explicit PutWriter(const PutBytes& put) : put_(put) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    return put_(std::string_view(data, static_cast<std::size_t>(size))) ? size
                                                                        : 0;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    char one = traits_type::to_char_type(c);
    return put_(std::string_view(&one, 1)) ? c : traits_type::eof();
  }

 private:
  const PutBytes& put_;
};
}  // namespace

// Reads ddraw.ini and hands its rewrite (nothing when there is none) to
// `put` as it goes, none of it held whole, with the number of its [Main]
// lines; false when ddraw.ini could not be read whole or `put` said false.
static bool rewrite_ini(const fs::path& ini,
                        bool ini_exists,
                        std::string_view entry_line,
                        int& main_lines,
                        const PutBytes& put) {
  if (!ini_exists)
    return true;
  return read_contents_stream(ini, [&](std::istream& in) {
    PutWriter writer(put);
    std::ostream out(&writer);
    main_lines = rewrite_sfall_lines(in, out, entry_line);
    return static_cast<bool>(out);
  });
}

bool holds_sfall_rewrite(const fs::path& temp, const fs::path& ini) {
  std::string held;
  if (!read_whole_file(temp, held))
    return false;
  std::string bytes;
  bool ini_read = read_contents(ini, bytes);
  if (!ini_read && readable_file(ini) != Readable::no)
    return false;
  for (std::string_view entry : {kKnownCrcLines[1], kKnownCrcLines[2]}) {
    std::istringstream in(bytes);
    std::ostringstream rewrite;
    if (ini_read)
      rewrite_sfall_lines(in, rewrite, entry);
    if (rewrite.str().compare(0, held.size(), held) == 0 &&
        held.size() <= rewrite.str().size())
      return true;
  }
  return false;
}

std::string_view sfall_entry_line() {
  const InstallState& state = install_state();
  if (state.uses_neither)
    return {};
  return state.uses_rp ? kKnownCrcLines[1] : kKnownCrcLines[2];
}

std::string_view sfall_marker_line() {
  return kMarkerLine;
}

// Where the rewrite of ddraw.ini goes: a link stays a link, and the file it
// points at is rewritten, through a TEMP beside that file.
struct IniTarget {
  fs::path ini;
  bool linked = false;
  bool exists = false;
  fs::path temp;
};

// The target, and what stops the rewrite before it writes anything: the
// install and the preview ask the same.
static StepRefusal ini_target(IniTarget& target) {
  fs::path ini_name = game_path(kIniPath);
  target.ini = file_behind_links(ini_name);
  if (target.ini.empty() || is_dangling_link(ini_name))
    return {"ini_dangling_link", kDanglingLinkLine};
  target.linked = target.ini != ini_name;
  // What could not be looked at may be the player's ddraw.ini.
  EntryKind ini_kind = entry_kind(target.ini);
  target.exists = ini_kind != EntryKind::absent;
  if (target.exists) {
    if (is_read_only(target.ini))
      return {"ini_read_only", kReadOnlyLine};
    if (ini_kind != EntryKind::file ||
        readable_file(target.ini) != Readable::yes)
      return {"ini_unreadable", kUnreadableLine};
  }
  target.temp =
      target.linked ? target.ini.parent_path() / "TEMP" : game_path("TEMP");
  // A TEMP that a killed run of this installer left is in nobody's way.
  if (entry_kind(target.temp) != EntryKind::absent &&
      !is_stale_temp(target.temp, [&](const fs::path& stale) {
        return holds_sfall_rewrite(stale, target.ini);
      }))
    return {"temp_in_the_way", kTempInTheWayLine};
  return {};
}

StepRefusal sfall_entry_refusal() {
  if (install_state().uses_neither)
    return {};
  IniTarget target;
  return ini_target(target);
}

bool add_sfall_crc() {
  const InstallState& state = install_state();
  if (state.uses_neither)
    return true;
  std::string_view entry = sfall_entry_line();
  std::string_view message =
      state.uses_rp ? "DDRAW.INI modded for Dravek's executable CRC..."
                    : "DDRAW.INI modded for the Megamod's executable CRC...";

  IniTarget target;
  if (StepRefusal refusal = ini_target(target)) {
    say_failed(refusal.line);
    return false;
  }
  const fs::path& ini = target.ini;
  const fs::path& temp = target.temp;
  bool linked = target.linked;
  bool ini_exists = target.exists;
  remove_stale_temp(temp, [&](const fs::path& stale) {
    return holds_sfall_rewrite(stale, ini);
  });
  if (entry_kind(temp) != EntryKind::absent) {
    say_failed(kTempInTheWayLine);
    return false;
  }
  // A ddraw.ini that cannot be read whole stops the rewrite before anything
  // is made: it is read through once first, then again into TEMP (the
  // rewrite is never held, so that a large file costs no memory).
  int main_lines = 0;
  if (ini_exists && !read_contents_stream(ini, [](std::istream& in) {
        in.ignore(std::numeric_limits<std::streamsize>::max());
        return true;
      })) {
    say_failed(kUnreadableLine);
    return false;
  }
  if (!record_temp_begun(temp)) {
    say_failed(kNotRecordedLine);
    return false;
  }
  // What ddraw.ini will hold is known before the record notes it (the
  // fingerprint of the very bytes written), and the record notes it (and
  // keeps its original) before it is replaced.
  std::uint64_t print = 0;
  NewFile made = write_new_file(temp, [&](const PutBytes& put) {
    return fingerprint_pieces(
        [&](const std::function<void(std::string_view)>& take) {
          return rewrite_ini(ini, ini_exists, entry, main_lines,
                             [&](std::string_view piece) {
                               take(piece);
                               return put(piece);
                             });
        },
        print);
  });
  if (made == NewFile::in_the_way || made == NewFile::not_made) {
    record_temp_gone(temp);
    say_failed(made == NewFile::in_the_way ? kTempInTheWayLine : kNoTempLine);
    return false;
  }
  bool written = made == NewFile::written;
  bool recorded = written && record_file_before(std::string(kIniPath), print);
  bool rewritten = recorded && replace_file(temp, ini);
  if (!rewritten) {
    if (linked) {
      remove_file(temp);
    } else {
      CommandResult removal = run_command("DEL TEMP");
      if (!removal.failure.empty())
        say(removal.failure);
    }
  }
  // A TEMP that stays is one the record still knows: the uninstall, or the
  // next rewrite, removes it.
  if (entry_kind(temp) == EntryKind::absent)
    record_temp_gone(temp);
  if (recorded)
    record_file_after(std::string(kIniPath));
  if (written && !recorded) {
    say_failed(kNotRecordedLine);
    return false;
  }
  if (!rewritten) {
    say_failed(kNotRewrittenLine);
    return false;
  }
  for (int i = 0; i < main_lines; ++i)
    say(message);
  return true;
}

int strip_sfall_lines(std::istream& in, std::ostream& out) {
  std::string_view eol;  // decided by the first line break
  // One line read ahead, and whether it has been read.
  std::string ahead;
  bool have_ahead = false;
  auto next_line = [&](std::string& line) {
    if (have_ahead) {
      line.swap(ahead);
      have_ahead = false;
      return true;
    }
    if (!std::getline(in, line))
      return false;
    bool broken = !in.eof();
    bool cr = !line.empty() && line.back() == '\r';
    if (cr && broken)
      line.pop_back();
    if (eol.empty() && broken)
      eol = cr ? "\r\n" : "\n";
    if (!broken && cr)
      line.pop_back();
    return true;
  };
  auto put_line = [&](std::string_view line) {
    out << line << (eol.empty() ? std::string_view("\n") : eol);
  };
  int removed = 0;
  bool blank_held = false;  // a blank line not yet written
  std::string line;
  while (next_line(line)) {
    if (line == kMarkerLine) {
      ++removed;
      if (blank_held) {
        ++removed;
        blank_held = false;
      }
      std::string below;
      if (next_line(below)) {
        if (is_removed_line(below) && below != kMarkerLine) {
          ++removed;
          std::string after;
          if (next_line(after)) {
            if (after.empty())
              ++removed;
            else
              ahead.swap(after), have_ahead = true;
          }
        } else {
          ahead.swap(below);
          have_ahead = true;
        }
      }
      continue;
    }
    if (blank_held) {
      put_line("");
      blank_held = false;
    }
    if (line.empty())
      blank_held = true;
    else
      put_line(line);
  }
  if (blank_held)
    put_line("");
  return removed;
}
