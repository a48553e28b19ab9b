#ifndef TOLM_TESTS_CATEGORY_ROWS_H_
#define TOLM_TESTS_CATEGORY_ROWS_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

// Lists of choices and letter runs through the item categories, built from
// the installer's own rows (items.h, dialogue.h): a test names only the
// choices it sets otherwise than "no", so a new category changes no test
// but those that name it. The texts a test expects stay its own.

// The item categories' choice names, in the order asked: the questions
// asked after the menu's "choose".
std::vector<std::string> category_names();

// A pass through the categories as choices, name and value in the order
// asked: each category's value in `given`, or "no"; a question asked only
// after a category's answer (the ammo supply) where `given` names it.
using CategoryChoices = std::vector<std::pair<std::string, std::string>>;
CategoryChoices category_choices(
    const std::map<std::string, std::string>& given = {});

// Those choices as `before` NAME=VALUE `after` each, one after the other:
// ("", "\n") makes the lines of a choices file, ("", " ") the words of a
// choices line.
std::string joined(const CategoryChoices& choices,
                   const std::string& before,
                   const std::string& after);

// The same as command line arguments, "--NAME=VALUE" each.
std::vector<std::string> category_options(const CategoryChoices& choices);

// The letters of a pass through the categories, as the record keeps them:
// each category's letters in `given` (its own, then those of a question
// after it: "ys" for scarce ammo), or "n".
std::string category_letters(
    const std::map<std::string, std::string>& given = {});

// Every choice name the dialogue asks, in its order, as a list in words:
// "a, b or c".
std::string choice_names_in_words();

#endif  // TOLM_TESTS_CATEGORY_ROWS_H_
