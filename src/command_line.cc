#include "command_line.h"

#include <initializer_list>
#include <set>
#include <string_view>

#include "banner.h"
#include "console.h"
#include "dialogue.h"
#include "fold_case.h"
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

// The error for an argument after the word that is no option.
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

// Whether the arguments after the word ask for JSON: they hold --json and
// the word takes it, whatever else they hold.
static bool asks_json(const std::vector<std::string>& args, Word word) {
  for (const Option& o : kOptions) {
    if (o.flag != &Request::json || !takes(o, word))
      continue;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (fold_case(args[i]) == o.name)
        return true;
    }
  }
  return false;
}

bool read_command_line(const std::vector<std::string>& args,
                       Request& request,
                       std::string& error) {
  request = Request{};
  // No argument: main asks for the starter. --help or --version alone.
  if (args.size() <= 1)
    return true;
  if (args.size() == 2) {
    std::string folded = fold_case(args[1]);
    if (folded == "--help" || folded == "--version") {
      request.word = folded == "--help" ? Word::help : Word::version;
      return true;
    }
  }
  // Any first argument but a word starts the dialogue, as INSTALL.BAT's
  // argument always did: its value is never looked at, nor what follows.
  // "install" alone, as INSTALL.BAT and install.sh start it, too.
  if (!read_word(args[1], request.word) ||
      (request.word == Word::install && args.size() == 2)) {
    request.word = Word::dialogue;
    return true;
  }
  request.json = asks_json(args, request.word);
  const std::size_t first = 2;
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
  say("  each option at most once; the options win over the file's lines,");
  say("  and the file's over those of --again");
  say("TOLM preview CHOICES    what that install would do; changes nothing");
  say("  --json                the same as one JSON document");
  say("TOLM status             what is installed here, and whether it works");
  say("  --json                the same as one JSON document");
  say("TOLM uninstall          undoes the install, after its question");
  say("  --yes                 without the question");
  say("  --json                what it did as one JSON document");
  say("TOLM --version          the installer's version");
  say("Any other first argument starts the questions, as TOLM install does,");
  say("whatever follows it: a launcher always names the word.");
  say("Exit status (every word but the questions, which end with 0): 0 done,");
  say("2 wrong choices or options (nothing changed), 3 not started here (no");
  say("Fallout2.exe, the mod's files not extracted, or another installer at");
  say("work), 4 a step failed (uninstall: something was left as it is),");
  say("5 the record in TOLMBack cannot be used: damaged, unreadable or of a");
  say("newer installer, 6 (uninstall) the folder cannot be changed here,");
  say("7 (uninstall) no answer came, 8 the output could not all be written");
  say("(a full disk, a closed pipe). With --json, an error too is one JSON");
  say("document, with \"exit_status\" and \"error\": its \"code\" and "
      "\"text\".");
}

void show_version() {
  say("TOLM " + std::string(kVersion));
}
