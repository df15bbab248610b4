// The temporary files at their predictable names, in the safe form.
//
// The names (MV + five digits of the process id + I.TMP or O.TMP) can be
// foreseen by anyone who shares the directory, so nothing that sits at one
// of them is trusted: a file is opened and kept only when it is a regular
// file of the user's with one link and no other holder's lock; what the
// program deletes at a name is only its own file, or a leftover of its own
// from a run that ended; and a rename never replaces what is at the new
// name. A failed open leaves no file behind that it created.
//
// Each call gives 0 or the errno value of what failed (EACCES for a file
// that the checks refuse, EEXIST for a name that is taken), and keeps the
// temporary file registry (temp_registry.h) in step with the files, with
// the ending signals held.
#pragma once

namespace mirvo::platform {

// Opens the temporary file `name`: for writing, created with mode 0600 or,
// when the user's own leftover is there, that one emptied; for reading, the
// file this process wrote and renamed to `name`. Never through a symbolic
// link, never waiting (a FIFO fails at once), never on handle 0, 1 or 2.
// The file to be written is locked and recorded; `*fd` is set on success
// only.
int openTempFile(const char* name, bool forWriting, int* fd);

// Deletes what is at `name` when it is this process's own temporary file
// and still there, or a leftover of an earlier run: a regular file of the
// user's with one link that no other holder keeps locked. Anything else (a
// link, a FIFO, a socket, a directory, another user's file, another sort's
// live file) is left as it is.
void deleteTempFile(const char* name);

// Renames `oldName` to `newName` unless something is at `newName`
// (EEXIST), which stays as it is.
int moveTempFile(const char* oldName, const char* newName);

// `fd`, moved off handles 0, 1 and 2 when it is one of them (and closed
// then), so that sorted output can never land in a file the program opens;
// -1 with errno when it cannot be moved or `fd` is -1.
int awayFromStandardHandles(int fd);

}  // namespace mirvo::platform
