#include "status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "captured_output.h"
#include "exit_status.h"
#include "sample_game.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Utf8Case {
  const char* what;
  std::string name;
  bool valid;
  std::string replaced;
};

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
    EXPECT_TRUE(is_valid_utf8(utf8_replaced(c.name)));
  }
  EXPECT_EQ("4be4ff00", hex_bytes(std::string("K\xe4\xff\0", 4)));
}

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The name a JSON object gives under `field`, by the rule of status.h.
std::string named(const Json& object, const std::string& field) {
  if (object.contains(field + "_bytes"))
    return from_hex(object[field + "_bytes"].get<std::string>());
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
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScratchDir root;
    fs::path prefix = root.path() / name;
    fs::path game = prefix / "drive_c" / "Fallout2";
    std::error_code ec;
    fs::create_directories(game, ec);
    if (ec)
      continue;  // a name this system's file names cannot hold
    write_file(prefix / "user.reg", "WINE REGISTRY Version 2\n");
    make_sample_game(game);
    root.enter();
    fs::current_path(game);
    std::string output = captured_output([] { run_status(true); });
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
    EXPECT_EQ(is_valid_utf8(name), !found.contains("path_bytes"));
    std::string fix = named(found, "fix");
    EXPECT_NE(std::string::npos, fix.find(prefix.string())) << fix;
  }
}

}  // namespace
