// File search with wildcards: the entries of one directory whose names match
// a pattern.
//
//   XFINDHANDLE h = xFindFirstFile("models\\generic\\*.zac");
//   if (h) {
//     do { use(xFindGetFileStr(h)); } while (xFindNextFile(h));
//     xFindClose(h);
//   }
//
// The pattern is a directory path (written with '/' or "\\") followed by a
// last component that may hold '*' and '?' (wcmatchstrings). Names match
// without regard to ASCII case, as on the file systems model trees come from.
// "." and ".." are never listed. Entries come in byte order of their names
// (a stable order whatever the file system). The listing is taken when the
// search starts. A handle belongs to one thread at a time.
#pragma once

struct XFindState;
using XFINDHANDLE = XFindState*;

// Starts a search; the handle points at the first match. Null when the
// directory cannot be read or nothing matches.
XFINDHANDLE xFindFirstFile(const char* pattern);
// Moves to the next match; 1 when there is one, 0 at the end (or a null handle).
int xFindNextFile(XFINDHANDLE handle);
// The name (without directory) of the current match; "" for a null handle.
const char* xFindGetFileStr(XFINDHANDLE handle);
// Whether the current match is a directory.
bool xFindIsDirectory(XFINDHANDLE handle);
// Ends the search and frees the handle; a null handle is ignored.
void xFindClose(XFINDHANDLE handle);
