// Whole runs of the installer fed input no player would type: nothing at
// all, a closed input, random bytes, one enormous line, only whitespace.
// Every run has to end by itself, soon, with status 0 and little memory,
// and may touch "Fallout2.exe" only through a "y" at the attack cost
// question.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dialogue_scripts.h"
#include "run_program.h"
#include "sample_game.h"
#include "scratch_dir.h"
#include "transcript.h"

namespace {

// Far more than any of these runs needs, far less than a hanging one.
static constexpr int kTimeoutSeconds = 300;
// The peak resident memory a run may reach: three times what the installer
// needs (under 4 MB), less than what holding one of these inputs would
// take.
static constexpr long kMaxRssKb = 12 * 1024;
// With the sanitizers (whose builds the test preset marks by ASAN_OPTIONS)
// the installer starts at over 20 MB, a figure that grows with its code,
// and these runs add up to 10 MB of the sanitizers' own: a run may grow by
// this much over what the same build takes to start, less than holding one
// of these inputs would add besides.
static constexpr long kMaxGrowthKbSanitized = 12 * 1024;
static constexpr std::size_t kMegabyte = 1024 * 1024;
static constexpr std::size_t kKeptOutput = 64 * 1024;

// The menu when the input ends before its answer.
static const std::string kMenuThenNoAnswer = unanswered(kMenu) + kNoAnswer;

// What became of the sample's "Fallout2.exe", in a word.
static std::string exe_state(const std::string& bytes) {
  if (bytes == sample_exe_bytes())
    return "unchanged";
  if (bytes == patched_exe_bytes())
    return "patched";
  return "damaged (" + std::to_string(bytes.size()) + " bytes)";
}

static std::string random_bytes(unsigned seed,
                                std::size_t size,
                                std::string_view alphabet = {}) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    unsigned value = generator();
    c = alphabet.empty() ? static_cast<char>(value & 0xFF)
                         : alphabet[value % alphabet.size()];
  }
  return bytes;
}

static std::string without_y(std::string bytes) {
  for (char& c : bytes) {
    if (c == 'y')
      c = 'z';
  }
  return bytes;
}

// Puts each run's time, memory and output size into the test report, as
// "run1_seconds" and so on, counting the runs of the current test.
static void record_figures(const RunResult& run) {
  static std::string test;
  static int count = 0;
  std::string name =
      testing::UnitTest::GetInstance()->current_test_info()->name();
  count = name == test ? count + 1 : 1;
  test = name;
  std::string prefix = "run" + std::to_string(count) + "_";
  testing::Test::RecordProperty(prefix + "seconds",
                                std::to_string(run.seconds));
  testing::Test::RecordProperty(prefix + "max_rss_kb",
                                std::to_string(run.max_rss_kb));
  testing::Test::RecordProperty(prefix + "output_bytes",
                                std::to_string(run.output_bytes));
}

// One run in a fresh sample game, with the checks every bad input shares.
struct BadRun {
  RunResult run;
  // "unchanged", "patched" or "damaged": see exe_state.
  std::string exe;
};

// What this build takes to start and end at once (TOLM --version), once.
static long start_rss_kb() {
  static const long kb = [] {
    ScratchDir game;
    RunOptions options;
    options.args = {"--version"};
    options.measure_memory = true;
    return run_installer_in(game.path(), options).max_rss_kb;
  }();
  return kb;
}

static BadRun run_bad_input(RunOptions options) {
  ScratchDir game;
  make_sample_game(game.path());
  options.timeout_seconds = kTimeoutSeconds;
  options.measure_memory = true;
  BadRun result{run_installer_in(game.path(), options), ""};
  result.exe = exe_state(read_file(game.path() / "Fallout2.exe"));
  EXPECT_FALSE(result.run.timed_out)
      << "still running after " << kTimeoutSeconds << " s";
  EXPECT_EQ(0, result.run.exit_status);
  // Under Wine the figure would be the Windows layer's own.
  if (!running_windows_build()) {
    if (getenv("ASAN_OPTIONS") != nullptr)
      EXPECT_LT(result.run.max_rss_kb - start_rss_kb(), kMaxGrowthKbSanitized);
    else
      EXPECT_LT(result.run.max_rss_kb, kMaxRssKb);
  }
  record_figures(result.run);
  return result;
}

// Expects "Fallout2.exe" untouched or exactly patched, patched when the
// output shows the patch's opening line.
static void expect_patch_matches_output(const BadRun& result) {
  bool patched = result.run.output.find(kNinjaLine) != std::string::npos;
  EXPECT_EQ(patched ? "patched" : "unchanged", result.exe)
      << (patched ? "the patch was announced" : "no patch was announced");
}

struct EndOfInputCase {
  const char* name;
  InputFrom input_from;
  std::string input;
};

void PrintTo(const EndOfInputCase& c, std::ostream* out) {
  *out << c.name;
}

class EndOfInputTest : public testing::TestWithParam<EndOfInputCase> {};

// Without a single character to read the installer asks the menu once and
// stops.
TEST_P(EndOfInputTest, AsksTheMenuOnceAndStops) {
  RunOptions options;
  options.input_from = GetParam().input_from;
  options.input = GetParam().input;
  BadRun result = run_bad_input(options);
  EXPECT_TRANSCRIPT(result.run.output, kBanner + kMenuThenNoAnswer);
  EXPECT_EQ("unchanged", result.exe);
}

static std::string whitespace() {
  return random_bytes(7, kMegabyte, " \t\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    ,
    EndOfInputTest,
    testing::Values(EndOfInputCase{"EmptyInput", InputFrom::script, ""},
                    EndOfInputCase{"NullDevice", InputFrom::dev_null, ""},
                    EndOfInputCase{"ClosedInput", InputFrom::closed, ""},
                    EndOfInputCase{"OneLineBreak", InputFrom::script, "\n"},
                    EndOfInputCase{"MegabyteOfWhitespace", InputFrom::script,
                                   whitespace()}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten million letters that answer nothing: the menu comes back after each,
// and the run still ends soon after the input does.
TEST(LongLineTest, TenMegabytesOfOneInvalidLetter) {
  static constexpr long long kLetters = 10 * 1000 * 1000;
  RunOptions options;
  options.input = std::string(kLetters, 'x');
  options.output_kept = kKeptOutput;
  BadRun result = run_bad_input(options);

  std::string repeat = kMenu + kOops;
  const std::string& end = kMenuThenNoAnswer;
  EXPECT_EQ(0,
            result.run.output.rfind(std::string(kBanner) + repeat + repeat, 0))
      << result.run.output.substr(0, 1000);
  EXPECT_EQ(end, result.run.output_tail.substr(
                     result.run.output_tail.size() -
                     std::min(end.size(), result.run.output_tail.size())));
  auto lines = [](const std::string& text) {
    return static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_EQ(lines(kBanner) + kLetters * lines(repeat) + lines(end),
            result.run.output_lines);
  if (!running_windows_build()) {
    EXPECT_EQ(static_cast<long long>(std::string(kBanner).size() + end.size()) +
                  kLetters * static_cast<long long>(repeat.size()),
              result.run.output_bytes);
  }
  EXPECT_EQ("unchanged", result.exe);
}

TEST(LongLineTest, TenMegabytesOfRandomLowercaseLetters) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunOptions options;
    options.input =
        random_bytes(seed, 10 * kMegabyte, "abcdefghijklmnopqrstuvwxyz");
    expect_patch_matches_output(run_bad_input(options));
  }
}

// A megabyte of bytes of every value, NUL and 0xFF among them.
TEST(RandomBytesTest, EndAndPatchOnlyWhenAnnounced) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunOptions options;
    options.input = random_bytes(seed, kMegabyte);
    ASSERT_NE(std::string::npos, options.input.find('\0'));
    ASSERT_NE(std::string::npos, options.input.find('\xff'));
    expect_patch_matches_output(run_bad_input(options));
  }
}

TEST(RandomBytesTest, WithoutAnyYTheExecutableStays) {
  for (unsigned seed = 11; seed <= 18; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RunOptions options;
    options.input = without_y(random_bytes(seed, kMegabyte));
    BadRun result = run_bad_input(options);
    EXPECT_EQ("unchanged", result.exe);
  }
}

struct PatchCase {
  const char* name;
  std::string input;
  bool patched;
};

void PrintTo(const PatchCase& c, std::ostream* out) {
  *out << c.name;
}

class PatchAnswerTest : public testing::TestWithParam<PatchCase> {};

// Scripts whose letters are known to reach, or miss, the attack cost
// question: only a "y" read there patches. With no category chosen
// (kAnswersToAttackCost) no critter question comes before it.
TEST_P(PatchAnswerTest, PatchesOnlyOnYesAtTheAttackCostQuestion) {
  RunOptions options;
  options.input = GetParam().input;
  BadRun result = run_bad_input(options);
  EXPECT_EQ(GetParam().patched ? "patched" : "unchanged", result.exe)
      << result.run.output;
}

INSTANTIATE_TEST_SUITE_P(
    ,
    PatchAnswerTest,
    testing::Values(
        PatchCase{"EverythingThenNo", "a n n n q", false},
        PatchCase{"NoCategoryThenNo", kAnswersToAttackCost + "n n q", false},
        PatchCase{"YesToBigGunsAndSoundsOnly",
                  "s " + category_input({{kBigGunsQ, {"y "}}}) + "n y q",
                  false},
        PatchCase{"CapitalYIsNoYes", kAnswersToAttackCost + "Y N n n q", false},
        PatchCase{"YesAtTheQuestion", kAnswersToAttackCost + "y n q", true},
        PatchCase{
            "YesAfterNulAnd0xFF",
            kAnswersToAttackCost + std::string("\0\xff\x01 \r\n", 6) + "y n q",
            true},
        PatchCase{"YesThenEndOfInput", kAnswersToAttackCost + "y", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
