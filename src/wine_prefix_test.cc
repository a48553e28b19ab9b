#include "wine_prefix.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which override decides: "*ddraw" before "ddraw", and for each name the
// game's own key before the one for all programs; the fix goes where the
// deciding value is.
TEST(DecideOverrideTest, TheDecidingEntryIsFoundInWinesOrder) {
  const OverrideValue kNone;
  const OverrideValue kNative = {true, "native,builtin"};
  const OverrideValue kBuiltin = {true, "builtin"};
  const OverrideValue kShortNative = {true, " N , b"};
  const std::string kGlobalKey = "HKCU\\Software\\Wine\\DllOverrides";
  const std::string kGameKey =
      "HKCU\\Software\\Wine\\AppDefaults\\Fallout2.exe\\DllOverrides";
  struct Case {
    const char* what;
    DdrawOverride found;  // global, global "*", for the game, its "*"
    bool set;
    bool loads_native;
    std::string value;
    std::string key;  // where the fix line writes, and by which name
    std::string name;
  };
  const Case cases[] = {
      {"nothing set",
       {kNone, kNone, kNone, kNone},
       false,
       false,
       "",
       kGlobalKey,
       "ddraw"},
      {"global native",
       {kNative, kNone, kNone, kNone},
       true,
       true,
       "native,builtin",
       kGlobalKey,
       "ddraw"},
      {"global builtin",
       {kBuiltin, kNone, kNone, kNone},
       true,
       false,
       "builtin",
       kGlobalKey,
       "ddraw"},
      {"the game's own over the global",
       {kNative, kNone, kBuiltin, kNone},
       true,
       false,
       "builtin",
       kGameKey,
       "ddraw"},
      {"global *ddraw over the game's ddraw",
       {kNone, kBuiltin, kNative, kNone},
       true,
       false,
       "builtin",
       kGlobalKey,
       "*ddraw"},
      {"the game's *ddraw over everything",
       {kBuiltin, kBuiltin, kBuiltin, kShortNative},
       true,
       true,
       " N , b",
       kGameKey,
       "*ddraw"},
      {"the game's *ddraw builtin over a global native",
       {kNative, kNative, kNative, kBuiltin},
       true,
       false,
       "builtin",
       kGameKey,
       "*ddraw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverrideVerdict verdict = decide_override(c.found);
    EXPECT_EQ(c.set, verdict.set);
    EXPECT_EQ(c.loads_native, verdict.loads_native);
    EXPECT_EQ(c.value, verdict.value);
    EXPECT_EQ(c.key, override_key(verdict));
    EXPECT_EQ(c.name, override_name(verdict));
  }
}

}  // namespace
