#ifndef TOLM_ITEMS_H_
#define TOLM_ITEMS_H_

#include <span>

#include "questions.h"

// The install menu (everything, choose or exit) and the item categories
// after its "choose", in the order they are asked. A category is one row.
std::span<const Question> item_questions();

#endif  // TOLM_ITEMS_H_
