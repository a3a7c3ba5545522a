#pragma once
// A file read whole and replaced whole, so that a reader, and a crash or power loss at any moment,
// only ever sees the old or the new contents, never a mixture or a cut-off file.
//
// How a replacement works: the new contents are written to a file in the same folder, with no name
// where the file system allows (O_TMPFILE), flushed to the disk (fsync), given a temporary name
// "<file name>.tmp-<process>-<count>" and renamed over the file; then the folder is flushed so the
// rename itself lasts. The writer holds an flock() on its temporary file from before it has a
// name, so a temporary file whose lock can be taken belongs to a writer that died, and the next
// replacement in that folder removes it.

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelmora {

enum class FileRead {
  kOk,       // `text` holds the whole file
  kMissing,  // there is no file by that name; `text` is empty
  kFailed,   // it could not be opened or read (no right to, a folder, an I/O error); `text` empty
};

// Reads the file at `path` into `text`: a plain file to the size it has when opened (so a file of
// the kernel's that tells a size of 0, as in /proc, reads empty), anything else (a device, a pipe)
// to its end.
FileRead ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file at `path` with the concatenation of `pieces`, or creates it. A symbolic link
// stays one: the file it leads to is replaced. The new file keeps the old one's permissions (and
// its owner, where the rights allow); a new one gets 0666 less the umask.
// Answers false, with the file as it was and no temporary file left behind, when: the file has
// no write permission bit at all (even where the rights would allow replacing it); this user may
// not write it; the folder is missing or refuses new files; or writing, flushing or renaming
// fails (a full disk, say). Never raises.
bool ReplaceWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces);

}  // namespace pelmora
