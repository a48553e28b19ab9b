#ifndef TOLM_FOLLOWUPS_H_
#define TOLM_FOLLOWUPS_H_

#include <span>
#include <string_view>

#include "questions.h"

// What comes after the item files and the critters: the attack cost patch,
// the big pistol sounds and the final question (quit and remove the
// archive's files, or restart), in the order they are asked.
std::span<const Question> followup_questions();

// The letter the record keeps, as the final question's answer, for an end
// that keeps the archive's folders without asking.
inline constexpr char kArchiveKeptLetter = 'k';

// The line said in the place of the final question when the archive's
// folders are kept.
inline constexpr std::string_view kArchiveKeptLine =
    "The archive's folders waa, critters and sounds were kept, as chosen.";

#endif  // TOLM_FOLLOWUPS_H_
