#include "transcript.h"

#include <regex>
#include <sstream>
#include <vector>

#include "run_program.h"

static std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// What the command processors print for the placeholders: the built-in
// layer of the native build, and Wine's cmd and xcopy for the Windows build
// (Windows itself writes "File(s)" and "continue . . . " as the built-in
// layer does). Wine's pause ends its prompt without a line break when its
// input is not a console, so the next line may follow on the same line.
static constexpr std::string_view kNativeCopied = " File(s) copied";
static constexpr std::string_view kWineCopied = " file(s) copied";
static constexpr std::string_view kNativePause =
    "Press any key to continue . . . ";
static constexpr std::string_view kWinePause = "Press any key to continue... ";

// What Wine's cmd prints when the program of a line could not be started
// (Wine's own start-up of it failed): the installer then tries the line
// again, and a transcript of the run shows the retry's outcome, so that
// line is passed over wherever the transcript does not expect it.
static constexpr std::string_view kWineNotStartedStart = "Can't recognize '";
static constexpr std::string_view kWineNotStartedEnd =
    "' as an internal or external command, or batch script.";

static bool is_wine_not_started(const std::string& line) {
  return running_windows_build() &&
         line.size() >
             kWineNotStartedStart.size() + kWineNotStartedEnd.size() &&
         line.compare(0, kWineNotStartedStart.size(), kWineNotStartedStart) ==
             0 &&
         line.compare(line.size() - kWineNotStartedEnd.size(),
                      kWineNotStartedEnd.size(), kWineNotStartedEnd) == 0;
}

// Whether `line` is what the command processor prints for `placeholder`.
// A pause prompt that has more text after it on the same line leaves that
// text in `rest`.
static bool command_output_matches(const std::string& placeholder,
                                   const std::string& line,
                                   std::string* rest) {
  bool wine = running_windows_build();
  std::smatch match;
  static const std::regex copied("<copied ([0-9]+)>");
  if (std::regex_match(placeholder, match, copied))
    return line ==
           match[1].str() + std::string(wine ? kWineCopied : kNativeCopied);
  if (placeholder == "<pause>") {
    if (!wine)
      return line == kNativePause;
    if (line.rfind(kWinePause, 0) != 0)
      return false;
    *rest = line.substr(kWinePause.size());
    return true;
  }
  return false;
}

std::string compare_transcript(const std::string& output,
                               const std::string& expected) {
  std::vector<std::string> got = split_lines(output);
  std::vector<std::string> want = split_lines(expected);
  size_t g = 0;
  for (size_t w = 0; w < want.size(); ++w, ++g) {
    const std::string& line = want[w];
    bool placeholder = line.size() > 2 && line.front() == '<' &&
                       line.back() == '>' && line.find(' ') != 1 &&
                       (line.rfind("<copied ", 0) == 0 || line == "<pause>");
    while (g < got.size() && got[g] != line && is_wine_not_started(got[g]))
      ++g;
    if (g >= got.size()) {
      return "output ends before expected line " + std::to_string(w + 1) +
             ": \"" + line + "\"\n--- output ---\n" + output;
    }
    std::string rest;
    bool ok = placeholder ? command_output_matches(line, got[g], &rest)
                          : got[g] == line;
    if (!ok) {
      return "expected line " + std::to_string(w + 1) + " \"" + line +
             "\", got output line " + std::to_string(g + 1) + " \"" + got[g] +
             "\"\n--- output ---\n" + output;
    }
    // What followed the command's text on its line is the next line.
    if (!rest.empty())
      got.insert(got.begin() + static_cast<std::ptrdiff_t>(g) + 1, rest);
  }
  while (g < got.size() && is_wine_not_started(got[g]))
    ++g;
  if (g < got.size()) {
    return "output goes on after the transcript with line " +
           std::to_string(g + 1) + ": \"" + got[g] + "\"\n--- output ---\n" +
           output;
  }
  return "";
}
