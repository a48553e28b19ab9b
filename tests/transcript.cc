#include "transcript.h"

#include <regex>
#include <sstream>
#include <vector>

#include "run_program.h"

const char kBanner[] =
    "  _______________\n"
    " /               \\\n"
    "<     T O L M     >\n"
    "<    INSTALLER    >\n"
    "<      v2.1c      >\n"
    "<   -----------   >\n"
    "<    by the crew  >\n"
    " \\_______________/\n"
    "\n";

static std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Whether `line` is what the command processor prints for `placeholder`.
static bool command_output_matches(const std::string& placeholder,
                                   const std::string& line) {
  std::smatch match;
  static const std::regex copied("<copied ([0-9]+)>");
  if (std::regex_match(placeholder, match, copied)) {
    if (running_windows_build())
      return std::regex_match(line, std::regex(match[1].str() +
                                               " [Ff]ile\\(s\\) copied"));
    return line == match[1].str() + " File(s) copied";
  }
  if (placeholder == "<pause>") {
    if (running_windows_build())
      return std::regex_match(line, std::regex("Press any key to continue.*"));
    return line == "Press any key to continue . . . ";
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
    if (g >= got.size()) {
      return "output ends before expected line " + std::to_string(w + 1) +
             ": \"" + line + "\"\n--- output ---\n" + output;
    }
    bool ok = placeholder ? command_output_matches(line, got[g])
                          : got[g] == line;
    if (!ok) {
      return "expected line " + std::to_string(w + 1) + " \"" + line +
             "\", got output line " + std::to_string(g + 1) + " \"" + got[g] +
             "\"\n--- output ---\n" + output;
    }
  }
  if (g < got.size()) {
    return "output goes on after the transcript with line " +
           std::to_string(g + 1) + ": \"" + got[g] + "\"\n--- output ---\n" +
           output;
  }
  return "";
}
