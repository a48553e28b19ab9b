#include "command_line.h"

#include <initializer_list>
#include <iterator>
#include <set>
#include <string_view>

#include "console.h"
#include "dialogue.h"
#include "paths.h"

static bool is_option(std::string_view arg) {
  return arg.substr(0, 2) == "--";
}

// An argument quoted in an error line: printable ASCII only, not too long.
static std::string arg_in_quotes(std::string_view arg) {
  static constexpr std::size_t kMost = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < arg.size() && i < kMost; ++i) {
    unsigned char c = static_cast<unsigned char>(arg[i]);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return out + (arg.size() > kMost ? "...\"" : "\"");
}

static std::string with_usage(const std::string& line) {
  return line + "\n" + std::string(kUsageLine);
}

// The error for an argument that is neither a word nor an option.
static std::string stray_argument(std::string_view arg) {
  if (!arg.empty() && arg[0] == '-')
    return with_usage("Unknown option " + arg_in_quotes(arg) +
                      "; options start with \"--\".");
  return with_usage("Unexpected argument " + arg_in_quotes(arg) + ".");
}

// The words, in the order the errors list them.
struct WordName {
  std::string_view name;
  Word word;
};
constexpr WordName kWords[] = {{"install", Word::install},
                               {"preview", Word::preview},
                               {"status", Word::status},
                               {"uninstall", Word::uninstall}};

// The options besides the choices: the words that take each, and the field
// it sets (a flag, or a file name given as "--name FILE" or "--name=FILE").
struct Option {
  std::string_view name;
  std::initializer_list<Word> words;
  bool Request::*flag = nullptr;
  std::string Request::*file = nullptr;
  std::string_view needs;  // the error for a file option without its file
};
const Option kOptions[] = {
    {"--again", {Word::install, Word::preview}, &Request::again, nullptr, {}},
    {"--json",
     {Word::preview, Word::status, Word::uninstall},
     &Request::json,
     nullptr,
     {}},
    {"--yes", {Word::uninstall}, &Request::yes, nullptr, {}},
    {"--choices",
     {Word::install, Word::preview},
     nullptr,
     &Request::choices_file,
     "The option --choices needs the name of a choices file (--choices FILE "
     "or --choices=FILE)."},
};

static bool takes(const Option& option, Word word) {
  for (Word w : option.words) {
    if (w == word)
      return true;
  }
  return false;
}

// The word an argument names; false for none.
static bool read_word(std::string_view arg, Word& word) {
  std::string folded = fold_case(arg);
  for (const WordName& w : kWords) {
    if (w.name == folded) {
      word = w.word;
      return true;
    }
  }
  return false;
}

static std::string unknown_word(std::string_view arg) {
  std::string words;
  for (std::size_t i = 0; i < std::size(kWords); ++i) {
    if (i > 0)
      words += i + 1 == std::size(kWords) ? " and " : ", ";
    words += kWords[i].name;
  }
  return with_usage("Unknown word " + arg_in_quotes(arg) + "; the words are " +
                    words + ".");
}

bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error) {
  request = Request{};
  // No argument: main asks for the starter. "install" alone, as INSTALL.BAT
  // and install.sh start it, or one empty argument: the dialogue.
  if (args.size() <= 1 || (args.size() == 2 && args[1].empty()))
    return true;
  std::size_t first = 1;
  if (is_option(args[1])) {
    request.word = Word::install;
  } else if (read_word(args[1], request.word)) {
    first = 2;
    if (request.word == Word::install && args.size() == 2) {
      request.word = Word::dialogue;
      return true;
    }
  } else {
    error = !args[1].empty() && args[1][0] == '-' ? stray_argument(args[1])
                                                  : unknown_word(args[1]);
    return false;
  }
  for (std::size_t i = first; i < args.size(); ++i) {
    if (fold_case(args[i]) == "--help") {
      request.word = Word::help;
      return true;
    }
  }
  bool takes_choices =
      request.word == Word::install || request.word == Word::preview;
  // Each option once, as a choices file names each choice once.
  std::set<std::string> given;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!is_option(arg)) {
      error = stray_argument(arg);
      return false;
    }
    std::string folded = fold_case(arg);
    std::string name = folded.substr(0, folded.find('='));
    const Option* option = nullptr;
    for (const Option& o : kOptions) {
      if (takes(o, request.word) && o.name == (o.file ? name : folded))
        option = &o;
    }
    std::string what = option != nullptr ? "option " + name
                       : takes_choices   ? "choice " + name.substr(2)
                                         : std::string();
    if (option == nullptr &&
        (!takes_choices || !take_choice_option(arg, request.choices))) {
      error = "Unknown option " + arg_in_quotes(arg) +
              (takes_choices ? "" : " for this word") + ".";
      return false;
    }
    if (!given.insert(name).second) {
      error = "The " + what + " is given twice.";
      return false;
    }
    if (option == nullptr)
      continue;
    if (option->flag != nullptr) {
      request.*option->flag = true;
      continue;
    }
    std::string& file = request.*option->file;
    if (folded.size() > name.size())
      file = arg.substr(name.size() + 1);
    else if (i + 1 < args.size() && !is_option(args[i + 1]))
      file = args[++i];
    if (file.empty()) {
      error = option->needs;
      return false;
    }
  }
  return true;
}

// The choices as options, from the dialogue's questions: the questions that
// take the same values and come at the same time share one entry, "--a,
// --b=yes|no, asked when ...", in the order of their first question.
static std::vector<std::string> choice_lines() {
  static constexpr std::size_t kWidth = 76;
  auto values = [](const Question& q) {
    std::string out;
    for (const Answer& a : q.answers) {
      if (!a.word.empty())
        out.append(out.empty() ? "" : "|").append(a.word);
    }
    return out;
  };
  std::vector<std::string> entries;
  std::set<std::string_view> told;
  std::span<const Question> questions = dialogue_questions();
  for (const Question& first : questions) {
    if (told.count(first.name) > 0)
      continue;
    std::string entry;
    for (const Question& q : questions) {
      if (values(q) != values(first) || q.asked_when != first.asked_when)
        continue;
      entry.append(entry.empty() ? "--" : ", --").append(q.name);
      told.insert(q.name);
    }
    entry.append("=").append(values(first));
    if (!first.asked_when.empty())
      entry.append(", asked when ").append(first.asked_when);
    entries.push_back(std::move(entry));
  }
  // Each entry on lines of its own, broken at blanks.
  std::vector<std::string> lines;
  for (const std::string& entry : entries) {
    std::string line = "  ";
    for (std::size_t at = 0; at < entry.size();) {
      std::size_t end = entry.find(' ', at);
      std::string word = entry.substr(at, end - at);
      if (line.size() + word.size() > kWidth && line.size() > 4) {
        lines.push_back(line.substr(0, line.size() - 1));
        line = "      ";
      }
      line.append(word).append(" ");
      at = end == std::string::npos ? entry.size() : end + 1;
    }
    lines.push_back(line.substr(0, line.size() - 1));
  }
  return lines;
}

void show_help() {
  say("TOLM install            the installer's questions, one by one");
  say("TOLM install CHOICES    an install that asks nothing; CHOICES are:");
  say("  --choices FILE        name=value lines (# comments), or options:");
  for (const std::string& line : choice_lines())
    say(line);
  say("  --again               the choices of the last install here");
  say("  each option at most once; options win over the file's lines");
  say("TOLM preview CHOICES    what that install would do; changes nothing");
  say("  --json                the same as one JSON document");
  say("TOLM status             what is installed here, and whether it works");
  say("  --json                the same as one JSON document");
  say("TOLM uninstall          undoes the install, after its question");
  say("  --yes                 without the question");
  say("  --json                what it did as one JSON document");
  say("Exit status (install with choices, preview, status): 0 done,");
  say("2 wrong choices or options (nothing changed), 3 not started here (no");
  say("Fallout2.exe, the mod's files not extracted, or another installer at");
  say("work), 4 a step failed, 5 (status) the record in TOLMBack cannot be");
  say("used: damaged, unreadable or of a newer installer.");
  say("Exit status (uninstall): 0 the game is as it was (or nothing to undo),");
  say("3 another installer at work, 4 something left as it is, 5 the record");
  say("cannot be used, 6 cannot be changed here, 7 no answer to its question.");
}
