/*
 * Runs the status in the test process over game folders built in scratch directories and compares
 * the JSON it prints, field by field, after checking the UTF-8 and hex helpers on literal bytes. A
 * case lays out its files, makes the game the current folder, captures the output of
 * run_status(true) and parses it. The current folder is state of the whole process, so it has to
 * be set before the status runs. The tests over records also call forget_record after their files
 * are laid out and before the status. Expected texts are compared literally, so a change to the
 * status's wording or field names has to be made here too.
 */
#include "status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "captured_output.h"
#include "exit_status.h"
#include "record_reader.h"
#include "record_writer.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// One name with the verdict and the replacement text expected for it. Where `valid` is true,
// `replaced` repeats `name`, which holds the helper to leaving good text untouched.
struct Utf8Case {
  const char* what;
  std::string name;
  bool valid;
  std::string replaced;
};

// The number of U+FFFD is one for each bad byte, not one for each broken sequence. So "a\xe2\x82",
// where E2 calls for two more bytes and gets one, ends in two of them, and the four bytes of F4 90
// 80 80 (U+110000) give four. The overlong slash and the surrogate have the bit pattern of a
// sequence but are still refused, byte by byte.
TEST(StatusJsonNamesTest, InvalidBytesReplacedAndGivenInHex) {
  const Utf8Case cases[] = {
      {"ASCII", "data\\proto\\A.PRO", true, "data\\proto\\A.PRO"},
      {"quotes, backslash, control", "a\"b\\c\x01\x7f", true,
       "a\"b\\c\x01\x7f"},
      {"two-byte", "K\xc3\xa4se", true, "K\xc3\xa4se"},
      {"four-byte", "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"Latin-1 byte", "K\xe4se", false, "K\xef\xbf\xbdse"},
      {"cut sequence at the end", "a\xe2\x82", false,
       "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong slash", "\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate", "\xed\xa0\x80", false,
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false,
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.valid, is_valid_utf8(c.name));
    EXPECT_EQ(c.replaced, utf8_replaced(c.name));
    // The replaced text goes into a JSON document, which must be UTF-8, so the result itself has
    // to pass the check, whatever the input was.
    EXPECT_TRUE(is_valid_utf8(utf8_replaced(c.name)));
  }
  // The explicit length keeps the zero byte at the end. Built from the literal alone, the string
  // would stop before it and the "00" would go untested.
  EXPECT_EQ("4be4ff00", hex_bytes(std::string("K\xe4\xff\0", 4)));
}

// Undoes hex_bytes, two digits to a byte: "4be4" gives 4B E4. A pair in which stoi finds no number
// throws, which fails the test.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  // Adding to i, rather than subtracting from the unsigned size, keeps an empty string from
  // wrapping round. A lone last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The name a JSON object gives under `field`, by the rule of status.h.
std::string named(const Json& object, const std::string& field) {
  // The "_bytes" field has to win: when it is there, the plain field holds U+FFFD in place of the
  // bad bytes and can no longer give the name back.
  if (object.contains(field + "_bytes"))
    return from_hex(object[field + "_bytes"].get<std::string>());
  // The object is const, so operator[] cannot add a missing key and must not be asked for one:
  // `field` has to be present and hold a string.
  return object[field].get<std::string>();
}

// A game in a Wine prefix whose folder's name holds what JSON must escape
// and what is no UTF-8: the document parses, and names the prefix exactly.
TEST(StatusJsonNamesTest, OddFolderNamesComeOutExactly) {
  const std::string names[] = {
      "quote\" and back\\slash",
      "control\x01\x1f tab\t",
      "non-ASCII K\xc3\xa4se \xe2\x82\xac",
      "invalid K\xe4se \xff",
  };
  // The name is the prefix folder's own, so it comes in the middle of the game's path and in the
  // whole of the prefix's.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchDir root;
    fs::path prefix = root.path() / name;
    fs::path game = prefix / "drive_c" / "Fallout2";
    std::error_code ec;
    fs::create_directories(game, ec);
    if (ec)
      continue;  // a name this system's file names cannot hold
    // A user.reg beside drive_c is the layout of a Wine prefix. It holds nothing but its header
    // line, so no setting in it could make the prefix load sfall, and loads_sfall is expected to
    // be false.
    write_file(prefix / "user.reg", "WINE REGISTRY Version 2\n");
    make_sample_game(game);
    root.enter();
    fs::current_path(game);
    std::string output = captured_output([] { run_status(true); });
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, so the next line can fail with the whole output shown.
    Json json = Json::parse(output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << output;
    EXPECT_EQ(kExitDone, json["exit_status"]);
    ASSERT_EQ(1u, json["prefixes"].size()) << output;
    const Json& found = json["prefixes"][0];
    EXPECT_EQ("wine", found["kind"]);
    EXPECT_EQ(false, found["loads_sfall"]);
    if (prefix.string().front() != '/') {
      // TOLM.EXE under Wine names the prefix by the Unix path Wine gives
      // it, in UTF-8 whatever the Windows name's bytes.
      EXPECT_EQ('/', named(found, "path").front());
      continue;
    }
    EXPECT_EQ(prefix.string(), named(found, "path"));
    // The extra field must be there exactly when the path is not valid UTF-8. Testing `name` alone
    // is enough as long as the scratch folder's own path is valid.
    EXPECT_EQ(is_valid_utf8(name), !found.contains("path_bytes"));
    // The fix quotes the prefix's path, so it is read by the same rule as the path. It holds other
    // text as well, hence the search instead of a comparison.
    std::string fix = named(found, "fix");
    EXPECT_NE(std::string::npos, fix.find(prefix.string())) << fix;
  }
}

// Status over crafted TOLMBack folders and ddraw.ini files, in the process:
// where the installer's marked entry lies, what an undone run left, the
// run's number, and the damage named whenever the record is damaged.
TEST(StatusOverCraftedRecordsTest, TellsWhereAndWhat) {
  const std::string kItem = "data\\proto\\items\\00000001.PRO";
  const std::string kCritter = "data\\proto\\critters\\00000001.PRO";
  const std::string kSource = "waa\\all\\00000001.PRO";
  const std::string kInstalled = "the installer's bytes";
  // The sample's files as a run of number 7 wrote them and saved kItem's
  // original.
  const std::vector<RecordFields> kRun = {
      run_line(2, "7"),
      write_saved(2, kItem, "7", print_of("mod"), print_of(kInstalled),
                  kSource),
      done_line(kItem, print_of(kInstalled)),
      write_new(2, kCritter, print_of(kInstalled), kSource),
      done_line(kCritter, print_of(kInstalled)),
  };
  // `arrange` runs on a folder that already holds the sample game, and adds to it or overwrites
  // it. `first_line` need only be the beginning of the line, so a case may leave out the details
  // that follow.
  struct CraftedCase {
    const char* what;
    std::function<void(const fs::path& game)> arrange;
    int exit_status;
    std::string first_line;  // the line status begins with
    std::string record_state;
    bool damage_named;
    std::string entry_state;
    std::string ini_line;  // status's ddraw.ini line, when it matters
  };
  // Writes the record of run 7, with `more` appended to its lines, and the saved original under
  // TOLMBack/7. Its bytes are "mod" because the record's line for kItem gives the print of "mod"
  // as the original's.
  auto write_run = [=](const fs::path& game, std::vector<RecordFields> more) {
    CraftedRecord record{2, kRun};
    record.lines.insert(record.lines.end(), more.begin(), more.end());
    write_crafted_record(game, record);
    write_file(
        game / "TOLMBack" / "7" / "data" / "proto" / "items" / "00000001.PRO",
        "mod");
  };
  // Sets what the two recorded files hold now. An empty `critter` writes no file, which is the
  // original state of a file the run added new.
  auto lay_out = [=](const fs::path& game, const std::string& item,
                     const std::string& critter) {
    fs::create_directories(game / "data" / "proto" / "items");
    fs::create_directories(game / "data" / "proto" / "critters");
    write_file(game / "data" / "proto" / "items" / "00000001.PRO", item);
    if (!critter.empty())
      write_file(game / "data" / "proto" / "critters" / "00000001.PRO",
                 critter);
  };
  // The last three cases use these same bytes and move only the section header around them, so the
  // place of the entry alone decides between "dravek" and "outside_main".
  const std::string kMarked =
      ";This line added by TOLM!\r\nExtraCRC=0xe75aa121\r\n";
  const CraftedCase cases[] = {
      {"installed",
       [&](const fs::path& game) {
         write_run(game, {});
         lay_out(game, kInstalled, kInstalled);
       },
       kExitDone, "Installed: by run 7, 2026-01-02T03:04:05Z", "readable",
       false, "none", ""},
      {"undone but for a file the player changed",
       [&](const fs::path& game) {
         // The item holds its original again, while the critter matches neither the installed
         // bytes nor its original, which was no file at all. That is the one file counted as left.
         write_run(game, {});
         lay_out(game, "mod", "the player's");
       },
       kExitDone,
       "Installed: undone but for 1 file(s) left as they are (run 7, "
       "2026-01-02T03:04:05Z)",
       "readable", false, "none", ""},
      {"undone whole, TOLMBack kept",
       [&](const fs::path& game) {
         write_run(game, {});
         lay_out(game, "mod", "");
       },
       kExitDone, "Installed: undone (run 7, 2026-01-02T03:04:05Z)", "readable",
       false, "none", ""},
      {"a torn line in the record",
       [&](const fs::path& game) {
         write_run(game, {});
         lay_out(game, kInstalled, kInstalled);
         std::string text = read_file(game / "TOLMBack" / "record");
         // The line goes in after the first newline, so the record's own lines all stay whole and
         // this one alone must make the record damaged.
         text.insert(text.find('\n') + 1, "0123456789abcdef run 8\n");
         write_file(game / "TOLMBack" / "record", text);
       },
       kExitRecordUnusable,
       "Installed: the undo record (TOLMBack\\record) is damaged", "damaged",
       true, "none", ""},
      {"the record emptied",
       [&](const fs::path& game) {
         write_run(game, {});
         // An empty record is expected to count as damaged, not as "none": the file is there, so
         // something was installed.
         write_file(game / "TOLMBack" / "record", "");
       },
       kExitRecordUnusable,
       "Installed: the undo record (TOLMBack\\record) is damaged", "damaged",
       true, "none", ""},
      {"the record random bytes",
       [&](const fs::path& game) {
         write_run(game, {});
         write_file(game / "TOLMBack" / "record", "\x93\x01zq\xff\xfe\x07");
       },
       kExitRecordUnusable,
       "Installed: the undo record (TOLMBack\\record) is damaged", "damaged",
       true, "none", ""},
      {"the log a link",
       [&](const fs::path& game) {
         write_run(game, {});
         lay_out(game, kInstalled, kInstalled);
         // Left out where this system makes no link (Windows).
         std::error_code ec;
         // The target is relative to the link's folder, so it names TOLMBack/record. The record
         // and both files are intact here, and the link alone has to make the record unusable.
         fs::create_symlink("record", game / "TOLMBack" / "log.txt", ec);
         if (ec)
           write_file(game / "no link here", "");
       },
       kExitRecordUnusable,
       "Installed: the undo record (TOLMBack\\record) is damaged, so what "
       "is installed here cannot be told (TOLMBack\\log.txt is a link, "
       "which the installer never makes).",
       "damaged", true, "none", ""},
      {"the entry under [Main]",
       [&](const fs::path& game) {
         // No run is written in this case, so the entry has to be found and reported without any
         // record.
         write_file(game / "ddraw.ini", "[Main]\r\n" + kMarked);
       },
       kExitDone, "Installed: nothing", "none", false, "dravek",
       "ddraw.ini: holds the entry for Dravek's executable "
       "(ExtraCRC=0xe75aa121)."},
      {"the entry under [Sound]",
       [&](const fs::path& game) {
         write_file(game / "ddraw.ini",
                    "[Main]\r\nA=1\r\n[Sound]\r\n" + kMarked);
       },
       kExitDone, "Installed: nothing", "none", false, "outside_main",
       "ddraw.ini: the entry for Dravek's executable (ExtraCRC=0xe75aa121) "
       "is under [Sound], where sfall does not read it."},
      {"the entry above every section",
       [&](const fs::path& game) {
         write_file(game / "ddraw.ini", kMarked + "[Main]\r\nA=1\r\n");
       },
       kExitDone, "Installed: nothing", "none", false, "outside_main",
       "ddraw.ini: the entry for Dravek's executable (ExtraCRC=0xe75aa121) "
       "is above every section, where sfall does not read it."},
  };
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    c.arrange(game.path());
    // The marker file left by the link case means the link could not be made, so there is nothing
    // to check.
    if (fs::exists(game.path() / "no link here"))
      continue;
    game.enter();
    forget_record();
    int status = 0;
    std::string output = captured_output([&] { status = run_status(true); });
    Json json = Json::parse(output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << output;
    EXPECT_EQ(c.exit_status, status);
    EXPECT_EQ(c.exit_status, json["exit_status"]);
    ASSERT_FALSE(json["lines"].empty());
    std::string first = json["lines"][0];
    // Position 0 means the line begins with the expected text, while finding it further on would
    // fail.
    EXPECT_EQ(0u, first.find(c.first_line)) << first;
    const Json& record = json["record"];
    EXPECT_EQ(c.record_state, record["state"]);
    EXPECT_EQ(c.damage_named, record["damage"].is_string()) << record;
    if (c.record_state == "readable") {
      EXPECT_EQ(7, json["run"]["number"]) << json["run"];
      std::size_t installed = json["files"]["counts"]["installed"];
      std::size_t back = json["files"]["counts"]["back_to_original"];
      // "undone" in the line and the flag must agree, also for "undone but for 1 file(s)", where
      // the flag is true although a file stays.
      EXPECT_EQ(json["run"]["undone"],
                first.find("undone") != std::string::npos);
      // The record names two files, and each must fall under exactly one of these three counts.
      // With the item back to its original and the critter changed by the player, the critter
      // counts as installed: 1 + 1 + 0.
      EXPECT_EQ(2u,
                installed + back +
                    json["files"]["counts"]["not_copied"].get<std::size_t>());
    }
    EXPECT_EQ(c.entry_state, json["entry"]["state"]);
    if (!c.ini_line.empty()) {
      std::vector<std::string> lines = json["lines"];
      // The ini line is compared whole but may stand anywhere among the lines.
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.ini_line))
          << output;
    }
  }
}

// The status's JSON over records laid out by hand: the record's state, how
// the last run is told and the files' counts each come from the record.
TEST(StatusJsonRecordTest, EachRecordIsToldInItsFields) {
  const std::string kItem = "data\\proto\\items\\00000001.PRO";
  const std::string kMod = "the mod's item\r\n";
  const std::string mod = print_of(kMod);
  // A write is recorded by two lines, the intention and then the done line. The case for kOther
  // gives the first without the second, and with no such file on disk it is counted as not_copied.
  const RecordFields written = write_new(2, kItem, mod, "waa\\all\\x");
  const RecordFields done = done_line(kItem, mod);
  const std::string kOther = "data\\proto\\items\\00000002.PRO";
  // An empty `record` means that TOLMBack is not made at all, and an empty `told` that both run
  // and files must be null. A count left out of `counts` is expected to be zero.
  struct Case {
    const char* what;
    std::string record;  // the record's bytes; none without TOLMBack
    bool file_there;     // the item holds the mod's bytes
    int exit_status;
    std::string state;
    bool partly_damaged;
    std::string told;  // run.told; empty for no run
    std::map<std::string, int> counts;
  };
  // Gives the record's bytes instead of writing them, so a case can append raw text such as
  // "garbage\n" that no line builder would produce.
  auto record = [](int version, const std::vector<RecordFields>& lines) {
    return crafted_record_text({version, lines});
  };
  // The answers of a run that went to its end. Cut to their first two letters, "ar", the same run
  // is expected to be told as "unfinished".
  const std::string kTypical = "aryyyq";
  // "installed" is a total beside the classes: one file as installed counts under both names, and
  // a write that never came adds to not_copied only. A damaged or newer record gives no run and no
  // counts, even where a whole run comes before the bad line.
  const Case cases[] = {
      {"no record", "", false, kExitDone, "none", false, "", {}},
      {"a whole run, its file as installed",
       record(2, {run_line(2, "1"), answers_line(kTypical), written, done}),
       true,
       kExitDone,
       "readable",
       false,
       "choices",
       {{"as_installed", 1}, {"installed", 1}}},
      {"a write that never came, beside one as installed",
       record(2, {run_line(2, "1"), answers_line(kTypical), written, done,
                  write_new(2, kOther, mod, "waa\\all\\y")}),
       true,
       kExitDone,
       "readable",
       false,
       "choices",
       {{"as_installed", 1}, {"not_copied", 1}, {"installed", 1}}},
      {"a run cut short, its file gone",
       record(2, {run_line(2, "1"), answers_line("ar"), written, done}),
       false,
       kExitDone,
       "readable",
       false,
       "unfinished",
       {{"back_to_original", 1}}},
      {"a run of the first format",
       record(1, {run_line(1, "1"), write_new(1, kItem, mod, ""), done}),
       true,
       kExitDone,
       "readable",
       false,
       "not_recorded",
       {{"as_installed", 1}, {"installed", 1}}},
      {"a damaged line after a whole run",
       record(2, {run_line(2, "1"), answers_line(kTypical), written, done}) +
           "garbage\n",
       true,
       kExitRecordUnusable,
       "damaged",
       false,
       "",
       {}},
      {"a newer installer's record",
       record(99, {run_line(2, "1")}),
       false,
       kExitRecordUnusable,
       "newer",
       false,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir game;
    make_sample_game(game.path());
    if (!c.record.empty()) {
      fs::create_directories(game.path() / "TOLMBack");
      write_file(game.path() / "TOLMBack" / "record", c.record);
    }
    if (c.file_there) {
      fs::create_directories(game.path() / "data" / "proto" / "items");
      write_file(game.path() / "data" / "proto" / "items" / "00000001.PRO",
                 kMod);
    }
    game.enter();
    forget_record();
    std::string output = captured_output([] { run_status(true); });
    Json json = Json::parse(output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << output;
    EXPECT_EQ(c.exit_status, json["exit_status"]) << output;
    EXPECT_EQ(c.state, json["record"]["state"]) << output;
    EXPECT_EQ(c.partly_damaged, json["record"]["partly_damaged"]) << output;
    // A null run has no fields to look into, so the checks below are left out for these cases.
    if (c.told.empty()) {
      EXPECT_TRUE(json["run"].is_null()) << output;
      EXPECT_TRUE(json["files"].is_null()) << output;
      continue;
    }
    EXPECT_EQ(c.told, json["run"]["told"]) << output;
    EXPECT_EQ(1, json["run"]["number"]) << output;
    if (c.told == "choices")
      EXPECT_EQ("all", json["run"]["choices"]["items"]) << output;
    // Goes through the counts the JSON gives, so one the case does not name must be 0. For the run
    // cut short, whose new file is gone, back_to_original is 1 and "installed" has to be 0.
    for (const auto& [name, count] : json["files"]["counts"].items()) {
      auto it = c.counts.find(name);
      EXPECT_EQ(it == c.counts.end() ? 0 : it->second, count) << name;
    }
  }
}

}  // namespace
