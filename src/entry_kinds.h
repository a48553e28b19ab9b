#ifndef TOLM_ENTRY_KINDS_H_
#define TOLM_ENTRY_KINDS_H_

// What is at a path, looked at without following a link at its end: what
// the file layer's looks tell, below the looks themselves (file_look.h).
enum class EntryKind {
  absent,   // nothing of that name
  file,     // a regular file
  folder,   // a folder
  link,     // a symbolic link (on Windows any reparse point), followed not
  other,    // a FIFO, socket or device: never opened for reading or writing
  unknown,  // the look failed (natively also: a link on the way that may
            // not be followed): no evidence of anything
};

#endif  // TOLM_ENTRY_KINDS_H_
