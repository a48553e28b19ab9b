#include "choices.h"

#include <cstddef>
#include <fstream>
#include <functional>
#include <set>

#include "paths.h"

namespace {

// The dialogue's questions, in the order a pass may ask them.
enum class Ask {
  menu,
  ammo,
  ammo_supply,
  armor,
  big_guns,
  energy,
  grenades,
  melee,
  pistols,
  rifles,
  shotguns,
  smgs,
  critters,
  animations,
  attack_cost,
  sounds,
  finish,
};

struct Value {
  std::string_view word;
  char letter;  // 0: answered without a letter (the archive kept)
};

struct Question {
  std::string_view name;
  std::vector<Value> values;
  // When the question comes, for the errors; empty when always.
  std::string_view asked_when;
};

const std::vector<Value> kYesNo = {{"yes", 'y'}, {"no", 'n'}};
constexpr std::string_view kWhenChoosing = "items=choose";

// One row per Ask, in its order.
const Question kQuestions[] = {
    {"items", {{"all", 'a'}, {"choose", 's'}}, {}},
    {"ammo", kYesNo, kWhenChoosing},
    {"ammo-supply", {{"scarce", 's'}, {"normal", 'n'}}, "ammo=yes"},
    {"armor", kYesNo, kWhenChoosing},
    {"big-guns", kYesNo, kWhenChoosing},
    {"energy-weapons", kYesNo, kWhenChoosing},
    {"grenades", kYesNo, kWhenChoosing},
    {"melee-weapons", kYesNo, kWhenChoosing},
    {"pistols", kYesNo, kWhenChoosing},
    {"rifles", kYesNo, kWhenChoosing},
    {"shotguns", kYesNo, kWhenChoosing},
    {"smgs", kYesNo, kWhenChoosing},
    {"critters",
     {{"rp", 'r'}, {"megamod", 'm'}, {"neither", 'n'}},
     "the armor is changed (items=all or armor=yes)"},
    {"animations", kYesNo, "critters=rp"},
    {"attack-cost-patch", kYesNo, {}},
    {"pistol-sounds", kYesNo, {}},
    {"archive", {{"remove", 'q'}, {"keep", 0}}, {}},
};

const Question& question(Ask ask) {
  return kQuestions[static_cast<std::size_t>(ask)];
}

const Question* find_question(std::string_view name) {
  for (const Question& q : kQuestions) {
    if (q.name == name)
      return &q;
  }
  return nullptr;
}

// The category questions after the menu's "s", in the dialogue's order.
constexpr Ask kCategories[] = {
    Ask::ammo,  Ask::armor,   Ask::big_guns, Ask::energy,   Ask::grenades,
    Ask::melee, Ask::pistols, Ask::rifles,   Ask::shotguns, Ask::smgs};

// What the dialogue carries from one pass to the next.
struct PassFlags {
  bool armor = false;
  bool rifles = false;
  bool melee = false;
  bool uses_rp = false;
  bool uses_neither = false;
};

// Gives the letter for a question, or 0 to stop the walk.
using Answer = std::function<char(Ask)>;

// The menu's exit letter: the run ends there, before anything of the pass.
constexpr char kExitLetter = 'e';

// Walks one pass as the dialogue asks it, with `flags` carried over from
// earlier passes; appends a word for each thing the pass does to `actions`
// (the copies, the patch with its entry). False when `answer` stopped it
// (`finish` is then the menu's exit letter when the menu ended the run);
// else `finish` is the letter of the final question.
bool walk_pass(PassFlags& flags,
               const Answer& answer,
               std::vector<std::string>& actions,
               char& finish) {
  char mode = answer(Ask::menu);
  finish = mode == kExitLetter ? kExitLetter : 0;
  if (mode == 0 || mode == kExitLetter)
    return false;
  if (mode == 'a') {
    actions.push_back("all");
    flags.armor = flags.rifles = flags.melee = true;
  } else {
    for (Ask ask : kCategories) {
      char yes = answer(ask);
      if (yes == 0)
        return false;
      if (yes != 'y')
        continue;
      switch (ask) {
        case Ask::ammo: {
          char supply = answer(Ask::ammo_supply);
          if (supply == 0)
            return false;
          actions.push_back(supply == 's' ? "ammo-rare" : "ammo-normal");
          break;
        }
        case Ask::energy:
          actions.push_back(flags.armor ? "energy-normal" : "energy-ewa");
          break;
        default:
          actions.push_back(std::string(question(ask).name));
          break;
      }
      flags.armor = flags.armor || ask == Ask::armor;
      flags.melee = flags.melee || ask == Ask::melee;
      flags.rifles = flags.rifles || ask == Ask::rifles;
    }
  }
  if (flags.armor) {
    actions.push_back("critters-base");
    char variant = answer(Ask::critters);
    if (variant == 0)
      return false;
    if (variant == 'r') {
      actions.push_back("critters-dravek");
      flags.uses_rp = true;
    } else if (variant == 'm') {
      actions.push_back("critters-megamod");
    } else {
      flags.uses_neither = true;
    }
  }
  if (flags.uses_rp) {
    char animations = answer(Ask::animations);
    if (animations == 0)
      return false;
    if (animations == 'y')
      actions.push_back(std::string("animations") +
                        (flags.rifles ? "-rifles" : "") +
                        (flags.melee ? "-melee" : ""));
  }
  char patch = answer(Ask::attack_cost);
  if (patch == 0)
    return false;
  if (patch == 'y')
    actions.push_back(flags.uses_neither ? "patch"
                      : flags.uses_rp    ? "patch-rp-entry"
                                         : "patch-megamod-entry");
  char sounds = answer(Ask::sounds);
  if (sounds == 0)
    return false;
  if (sounds == 'y')
    actions.push_back("sounds");
  finish = answer(Ask::finish);
  return finish != 0;
}

// A value from outside, fit to be quoted in a line: printable ASCII only,
// and not too long.
std::string in_quotes(std::string_view text) {
  static constexpr std::size_t kMost = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kMost; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  if (text.size() > kMost)
    out += "...";
  return out + "\"";
}

// "a, b or c".
std::string listed(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0)
      out += i + 1 == words.size() ? " or " : ", ";
    out += words[i];
  }
  return out;
}

std::string values_of(const Question& q) {
  std::vector<std::string_view> words;
  for (const Value& v : q.values)
    words.push_back(v.word);
  return listed(words);
}

std::string all_names() {
  std::vector<std::string_view> names;
  for (const Question& q : kQuestions)
    names.push_back(q.name);
  return listed(names);
}

std::string unknown_name_error(std::string_view name) {
  return "Unknown choice " + in_quotes(name) + "; the choices are " +
         all_names() + ".";
}

std::string unknown_value_error(const Question& q, std::string_view value) {
  return "Unknown value " + in_quotes(value) + " for " + std::string(q.name) +
         "; it takes " + values_of(q) + ".";
}

std::string trimmed(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t'))
    ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                         text[end - 1] == '\r'))
    --end;
  return std::string(text.substr(start, end - start));
}

bool kept = false;

}  // namespace

void set_archive_kept(bool keep) {
  kept = keep;
}

bool archive_kept() {
  return kept;
}

bool parse_choices_text(std::string_view text,
                        std::string_view file_name,
                        Choices& choices,
                        std::string& error) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  std::size_t number = 0;
  std::set<std::string> seen;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A "#" starts a comment, at the line's start or after a value: no
    // name or value holds one.
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty())
      continue;
    std::string where =
        std::string(file_name) + ", line " + std::to_string(number) + ": ";
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error = where + "not a name=value line.";
      return false;
    }
    std::string name = fold_case(trimmed(line.substr(0, equals)));
    if (find_question(name) == nullptr) {
      error = where + unknown_name_error(name);
      return false;
    }
    if (!seen.insert(name).second) {
      error = where + "the choice " + name + " is given twice.";
      return false;
    }
    std::string value = fold_case(trimmed(line.substr(equals + 1)));
    const Question& q = *find_question(name);
    bool known = false;
    for (const Value& v : q.values)
      known = known || v.word == value;
    if (!known) {
      error = where + unknown_value_error(q, value);
      return false;
    }
    choices[name] = value;
  }
  return true;
}

bool read_choices_file(std::string_view file_name,
                       Choices& choices,
                       std::string& error) {
  // Far more than any choices file needs; a larger file is something else.
  static constexpr std::size_t kLargest = 64 * 1024;
  std::ifstream in{std::string(file_name), std::ios::binary};
  std::string text;
  if (in.is_open()) {
    text.resize(kLargest + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!in.is_open() || in.bad()) {
    error = "The choices file " + in_quotes(file_name) + " cannot be read.";
    return false;
  }
  if (text.size() > kLargest) {
    error = "The choices file " + in_quotes(file_name) +
            " is too large to be one (at most 64 KB).";
    return false;
  }
  return parse_choices_text(text, file_name, choices, error);
}

bool take_choice_option(std::string_view option, Choices& choices) {
  if (option.substr(0, 2) != "--")
    return false;
  option.remove_prefix(2);
  std::size_t equals = option.find('=');
  if (equals == std::string_view::npos)
    return false;
  std::string name = fold_case(option.substr(0, equals));
  if (find_question(name) == nullptr)
    return false;
  choices[name] = fold_case(option.substr(equals + 1));
  return true;
}

bool letters_for_choices(const Choices& choices,
                         std::string& letters,
                         bool& keeps_archive,
                         std::string& error) {
  for (const auto& [name, value] : choices) {
    if (find_question(name) == nullptr) {
      error = unknown_name_error(name);
      return false;
    }
  }
  letters.clear();
  keeps_archive = false;
  std::set<std::string_view> asked;
  Answer answer = [&](Ask ask) -> char {
    const Question& q = question(ask);
    asked.insert(q.name);
    auto given = choices.find(std::string(q.name));
    if (given == choices.end()) {
      error = "The choice " + std::string(q.name) + " is missing: " +
              (q.asked_when.empty()
                   ? std::string("every install asks it")
                   : "it is asked when " + std::string(q.asked_when)) +
              ", and takes " + values_of(q) + ".";
      return 0;
    }
    for (const Value& v : q.values) {
      if (v.word != given->second)
        continue;
      if (v.letter == 0) {
        keeps_archive = true;
        return 'k';
      }
      letters += v.letter;
      return v.letter;
    }
    error = unknown_value_error(q, given->second);
    return 0;
  };
  PassFlags flags;
  std::vector<std::string> actions;
  char finish = 0;
  if (!walk_pass(flags, answer, actions, finish))
    return false;
  for (const auto& [name, value] : choices) {
    if (asked.count(name) == 0) {
      error = "The choice " + name + " answers no question of this install: " +
              "it is asked only when " +
              std::string(find_question(name)->asked_when) + ".";
      return false;
    }
  }
  return true;
}

namespace {

// One pass of a dialogue install as told by its letters.
struct Pass {
  Choices choices;
  std::vector<std::string> actions;
};

// Folds the passes' choices into one set: what one pass did ("yes", a
// variant) wins over what another left ("no"); two different variants
// cannot be one. False when they cannot.
bool fold_passes(const std::vector<Pass>& passes, Choices& folded) {
  folded.clear();
  for (const Pass& pass : passes) {
    for (const auto& [name, value] : pass.choices) {
      auto [at, added] = folded.try_emplace(name, value);
      if (added || at->second == value)
        continue;
      if (name == "items" || at->second == "no")
        at->second = value == "all" || value == "yes" ? value : at->second;
      else if (value != "no")
        return false;
    }
  }
  return true;
}

}  // namespace

RunTold tell_letters(std::string_view letters, Choices& choices) {
  std::vector<Pass> passes;
  PassFlags flags;
  std::size_t at = 0;
  bool bad = false;
  std::string archive;
  for (;;) {
    Pass pass;
    Answer answer = [&](Ask ask) -> char {
      if (at >= letters.size())
        return 0;  // the answers stop here: the run went no further
      char letter = letters[at++];
      if (ask == Ask::finish && letter == 'r')
        return letter;
      if (ask == Ask::finish && letter == kArchiveKeptLetter) {
        pass.choices["archive"] = "keep";
        return letter;
      }
      // The menu's exit ends the run at the start of a pass.
      if (ask == Ask::menu && letter == kExitLetter)
        return letter;
      const Question& q = question(ask);
      for (const Value& v : q.values) {
        if (v.letter == letter) {
          pass.choices[std::string(q.name)] = std::string(v.word);
          return letter;
        }
      }
      bad = true;
      return 0;
    };
    char finish = 0;
    if (!walk_pass(flags, answer, pass.actions, finish)) {
      if (bad)
        return RunTold::unreadable;
      if (finish != kExitLetter)
        return RunTold::unfinished;
      // The menu's exit after a restart: the run ended as the passes before
      // left it, with the archive's folders kept.
      if (passes.empty())
        return RunTold::nothing;
      archive = "keep";
      break;
    }
    passes.push_back(std::move(pass));
    if (finish != 'r')
      break;
  }
  if (bad || at != letters.size())
    return RunTold::unreadable;
  // Several passes are one when one pass with their folded choices does
  // the same things in the same order.
  Choices folded;
  if (!fold_passes(passes, folded))
    return RunTold::passes;
  if (!archive.empty())
    folded["archive"] = archive;
  std::vector<std::string> done;
  for (const Pass& pass : passes)
    done.insert(done.end(), pass.actions.begin(), pass.actions.end());
  Choices asked;
  Answer answer = [&](Ask ask) -> char {
    const Question& q = question(ask);
    auto given = folded.find(std::string(q.name));
    if (given == folded.end())
      return 0;
    asked[given->first] = given->second;
    for (const Value& v : q.values) {
      if (v.word == given->second)
        return v.letter == 0 ? kArchiveKeptLetter : v.letter;
    }
    return 0;
  };
  PassFlags fresh;
  std::vector<std::string> one;
  char finish = 0;
  if (!walk_pass(fresh, answer, one, finish) || one != done)
    return RunTold::passes;
  choices = std::move(asked);
  return RunTold::whole;
}

bool choices_for_letters(std::string_view letters,
                         Choices& choices,
                         std::string& error) {
  switch (tell_letters(letters, choices)) {
    case RunTold::whole:
      return true;
    case RunTold::unfinished:
      error =
          "The last install in this folder did not finish, so --again "
          "cannot repeat it; name its choices instead.";
      break;
    case RunTold::passes:
      error =
          "The last install in this folder took passes that cannot be "
          "repeated as one, so --again cannot repeat it; name its choices "
          "instead.";
      break;
    case RunTold::nothing:
      error =
          "The last install in this folder ended at the menu's exit, so "
          "--again has nothing to repeat.";
      break;
    case RunTold::unreadable:
      error =
          "The answers recorded for the last install in this folder are not "
          "the dialogue's, so --again cannot repeat it; name its choices "
          "instead.";
      break;
  }
  return false;
}

std::string tell_run_choices(std::string_view answers, bool answers_kept) {
  if (!answers_kept)
    return " (its installer kept no answers in the record, so its choices "
           "are not known).";
  Choices choices;
  switch (tell_letters(answers, choices)) {
    case RunTold::whole:
      return ", with " + describe_choices(choices) + ".";
    case RunTold::unfinished:
      return answers.empty()
                 ? "; it did not finish, and no answer was recorded."
                 : "; it did not finish (answers " + std::string(answers) +
                       ").";
    case RunTold::passes:
      return ", in passes that cannot be told as one (answers " +
             std::string(answers) + ").";
    case RunTold::nothing:
      return "; it ended at the menu's exit.";
    case RunTold::unreadable:
      break;
  }
  return "; its recorded answers are not the dialogue's (answers " +
         in_quotes(answers) + ").";
}

std::string describe_choices(const Choices& choices) {
  std::string out;
  for (const Question& q : kQuestions) {
    auto given = choices.find(std::string(q.name));
    if (given == choices.end())
      continue;
    if (!out.empty())
      out += ' ';
    out += std::string(q.name) + "=" + given->second;
  }
  return out;
}
