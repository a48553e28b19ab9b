/*
 * Turns the installer's question rows into choice lists, arguments and letters. Order comes from
 * the rows, not from the sorted map, and a name in `given` that matches no row is dropped
 * silently.
 */
#include "category_rows.h"

#include "dialogue.h"
#include "items.h"

std::vector<std::string> category_names() {
  std::vector<std::string> names;
  for (const Question& q : item_questions()) {
    if (q.asked.question == "items")
      names.emplace_back(q.name);
  }
  return names;
}

CategoryChoices category_choices(
    const std::map<std::string, std::string>& given) {
  CategoryChoices choices;
  for (const Question& q : item_questions()) {
    std::string name(q.name);
    auto it = given.find(name);
    if (it != given.end())
      choices.emplace_back(name, it->second);
    else if (q.asked.question == "items")
      choices.emplace_back(name, "no");
  }
  return choices;
}

std::string joined(const CategoryChoices& choices,
                   const std::string& before,
                   const std::string& after) {
  std::string text;
  // `after` also follows the last entry, so ("", " ") leaves a trailing space.
  for (const auto& [name, value] : choices)
    text += before + name + "=" + value + after;
  return text;
}

std::vector<std::string> category_options(const CategoryChoices& choices) {
  std::vector<std::string> options;
  for (const auto& [name, value] : choices)
    options.push_back("--" + name + "=" + value);
  return options;
}

std::string category_letters(const std::map<std::string, std::string>& given) {
  std::string letters;
  for (const std::string& name : category_names()) {
    // Only categories are looked up: a follow-up question's own key adds nothing here.
    auto it = given.find(name);
    letters += it == given.end() ? "n" : it->second;
  }
  return letters;
}

std::string choice_names_in_words() {
  std::vector<std::string> names;
  for (const Question& q : dialogue_questions())
    names.emplace_back(q.name);
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The separator precedes name i: with three names, i = 1 adds ", " and i = 2 adds " or "; a
    // lone name gets none.
    words += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    words += names[i];
  }
  return words;
}
