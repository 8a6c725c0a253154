// DFile, a file opened for reading or writing byte runs; the archive
// (frame/platform/common/archive.h) reads and writes through it.
//
// Paths may be written with "\\" separators; they are turned into the
// platform form first. A DFile is used by one thread at a time; the static
// functions are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdio>

class DFile {
 public:
  DFile() = default;
  ~DFile() { Close(); }
  DFile(const DFile&) = delete;
  DFile& operator=(const DFile&) = delete;

  // Opens name with an fopen-style mode ("rb", "wb", "ab", "r+b"...); a file
  // open already is closed first. Returns 1 on success, 0 on failure.
  int Open(const char* name, const char* mode);
  bool IsOpen() const { return f_ != nullptr; }
  // Reads up to count bytes; returns the number read (0 at the end, on an
  // error or when the file is not open).
  size_t Read(void* buffer, size_t count);
  // Writes count bytes; returns the number written.
  size_t Write(const void* buffer, size_t count);
  // Creates name (or empties it) for writing, readable and writable by the
  // owner only ("wb" with permissions 0600). 1 on success, 0 on failure.
  int CreatePrivate(const char* name);
  // Pushes buffered bytes to the system; 1 on success.
  int Flush();
  // Flush, then waits until the system has the file's bytes on disk; 1 on
  // success.
  int Sync();
  // Closes the file; 1 when it was open and closed cleanly, else 0.
  int Close();
  // Bytes left between the current position and the end, or -1 when unknown.
  long long Remaining();

  // 1 on success, 0 on failure. Rename replaces an existing target.
  static int Rename(const char* from, const char* to);
  static int Remove(const char* path);
  // Whether something exists at path.
  static bool Exist(const char* path);
  // Waits until the entries of the directory (names made, renamed or
  // removed in it) are on disk; 1 on success.
  static int SyncDirectory(const char* path);

 private:
  std::FILE* f_ = nullptr;
  long long readOnlySize_ = -1;  // size at open of a read-only file, else -1
  long long readPosition_ = 0;   // bytes read so far from a read-only file
};
