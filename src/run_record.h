#ifndef TOLM_RUN_RECORD_H_
#define TOLM_RUN_RECORD_H_

#include <string>

// What the undo record keeps of each install run: when it ran and the
// letters its dialogue accepted, so that the same install can be repeated
// (install --again) and told (status).
struct RunRecord {
  std::string run;      // its number
  std::string when;     // UTC date and time, "2026-12-24T12:38:25Z"
  std::string answers;  // the letters the dialogue accepted, in order, across
                        // passes
};

// The last install run the record holds; false when none.
bool read_last_run(RunRecord& run);

// Called by ask_choice with each accepted letter.
void note_answer(char letter);

// Puts this run's answers into the record, when the run recorded anything;
// called once at the end of an install.
void record_run_answers();

#endif  // TOLM_RUN_RECORD_H_
