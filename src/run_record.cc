#include "run_record.h"

#include <ctime>
#include <vector>

#include "undo_record.h"

// The letters accepted so far in this process.
static std::string answers;

void note_answer(char letter) {
  answers += letter;
}

static std::string utc_now() {
  std::time_t now = std::time(nullptr);
  // One thread: the library's own buffer serves.
  const std::tm* parts = std::gmtime(&now);
  char text[32] = "";
  if (parts != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", parts);
  return text;
}

void record_run_answers() {
  std::string run = recorded_run();
  if (!run.empty())
    record_run_note({"answers", run, utc_now(), answers});
}

bool read_last_run(RunRecord& last) {
  bool found = false;
  read_undo_record([&](const std::vector<std::string>& fields) {
    if (fields.size() == 2 && fields[0] == "run") {
      // A run whose answers never came (killed) has none.
      if (!found || last.run != fields[1])
        last = RunRecord{fields[1], {}, {}};
      found = true;
    } else if (fields.size() == 4 && fields[0] == "answers" && found &&
               fields[1] == last.run) {
      last.when = fields[2];
      last.answers = fields[3];
    }
  });
  return found;
}
