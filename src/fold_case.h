#ifndef TOLM_FOLD_CASE_H_
#define TOLM_FOLD_CASE_H_

#include <string>
#include <string_view>

// A name in the one form that all its spellings share, as the game's file
// system takes them to be one name: ASCII letters in lower case, every
// other byte as it is. The command layer reads its command words ("XCOPY",
// "/Y") in this form too, and the installer its argument "uninstall".
std::string fold_case(std::string_view name);

#endif  // TOLM_FOLD_CASE_H_
