#ifndef TOLM_TESTS_TRANSCRIPT_H_
#define TOLM_TESTS_TRANSCRIPT_H_

#include <string>

// Compares what the installer printed with a transcript written by hand.
// Every line of the transcript must match one line of the output, in order
// and exactly, except for the lines that stand for a command's own output,
// whose wording belongs to the command processor:
//   "<copied N>"  the copy command's count line for N files
//   "<pause>"     the pause prompt
// Under Wine a line of Wine's cmd that could not start a line's program
// is passed over where the transcript does not expect it: the installer
// tries that line again.
// Returns an empty string on a match, else a report of the first mismatch.
std::string compare_transcript(const std::string& output,
                               const std::string& expected);

// A GoogleTest check that `output` matches the transcript `expected`.
#define EXPECT_TRANSCRIPT(output, expected) \
  EXPECT_EQ("", compare_transcript((output), (expected)))

#endif  // TOLM_TESTS_TRANSCRIPT_H_
