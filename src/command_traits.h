#ifndef TOLM_COMMAND_TRAITS_H_
#define TOLM_COMMAND_TRAITS_H_

// How this build's command layer copies, for the layers that read what a
// copy left (the record, the uninstall's plan, the preview, the status);
// each platform's command_traits file sets them, below the command layer
// and those readers alike.

// True when the command layer's XCOPY replaces each target whole (a new
// file put in its place) rather than writing into the existing file, so
// that what was there before stays as it was under another name.
extern const bool kCopiesReplaceFiles;

// True when the command layer's XCOPY puts the new file in the place of a
// target that is a symbolic link, rather than writing through the link.
extern const bool kCopiesReplaceLinks;

// True when a copy of "folder\*.*" copies every file the folder lists, also
// one whose name could not exist on Windows (the system's XCOPY under Wine);
// false when the command layer leaves such files out itself.
extern const bool kCopiesOddNames;

#endif  // TOLM_COMMAND_TRAITS_H_
