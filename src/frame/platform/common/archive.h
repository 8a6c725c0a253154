// DArchive: fields of fixed kinds written to or read back from a DFile, in
// the byte encoding described in docs/archive.md:
//
//   u8     1 byte
//   int / i32 (long) / u32 (unsigned long, unsigned int)
//          4 bytes, little-endian (two's complement when signed)
//   f32    4 bytes, the IEEE-754 single-precision bits, little-endian
//   nstr   u32 byte count n, then the n bytes of the text (no NUL)
//   wstr   u32 unit count n, then n 16-bit units, each little-endian
//   bytes  Read/Write: the bytes as they are, no length
//
// An archive is made for loading (mode 1) or storing (mode 2); each
// Serialize reads the field into its argument when loading and writes the
// argument when storing. Every operation returns 1 on success and 0 on
// failure. A failure is sticky: after the first failed field every later
// field fails too, so a record reader may check only its last result. A
// failed load leaves the argument unchanged.
//
// Bad input never leads to a large allocation: a string whose length is
// larger than the bytes left in the file fails without allocating, and text
// is read in bounded chunks. Record readers check their own counts against
// Remaining() the same way.
//
// Fields go through a buffer of the archive's own (64 KiB), so that a field
// costs a copy rather than a call into the file: a storing archive hands its
// bytes to the file when the buffer is full, on Flush, on Close and when it
// is destroyed; a loading archive reads ahead. REQUIRES: while an archive is
// open on a file, nobody else reads or writes that file.
//
// An archive does not own its file and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/platform/os/dfile.h"
#include "frame/platform/common/wstring.h"
#include "zam/ccstring.h"

class DArchive {
 public:
  enum Mode : int { load = 1, store = 2 };

  // A null file, or a mode other than 1 or 2, gives an archive whose every
  // operation fails.
  DArchive(DFile* file, int mode);
  DArchive(const DArchive&) = delete;
  DArchive& operator=(const DArchive&) = delete;
  // A storing archive hands its buffered bytes to the file.
  ~DArchive();

  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  // Whether a field has failed.
  bool HasFailed() const { return failed_; }

  int Serialize(unsigned char& v);  // u8
  int Serialize(char& v);           // u8
  int Serialize(int& v);            // int
  int Serialize(unsigned int& v);   // u32
  // i32: storing a value outside the 32-bit signed range fails.
  int Serialize(long& v);
  // u32: storing a value above 0xFFFFFFFF fails.
  int Serialize(unsigned long& v);
  int Serialize(float& v);          // f32

  // Byte runs without a length: exactly count bytes or failure.
  int Read(void* buffer, size_t count);
  int Write(const void* buffer, size_t count);

  // Strings (nstr, wstr).
  int SerializeString(CCString& text);
  int SerializeWideString(CWString& text);

  // Loading: the bytes left to read (buffered and in the file), or -1 when
  // the file cannot tell. Storing: -1.
  long long Remaining() const;

  // Storing: hands the buffered bytes to the file; 1 on success.
  int Flush();

  // Detaches the archive from its file after handing it the buffered bytes
  // (the caller flushes and closes the file). Later operations fail. Returns
  // 1 when no field had failed.
  int Close();

 private:
  int Fail() {
    failed_ = true;
    return 0;
  }
  bool Usable() const { return file_ && !failed_ && (mode_ == load || mode_ == store); }
  int Raw32(uint32_t& v);
  // Reads n bytes of string data into out in bounded chunks.
  bool ReadChunks(std::string& out, uint64_t n);
  // Slow paths of Read and Write, past the buffered bytes.
  int ReadSlow(unsigned char* buffer, size_t count);
  int WriteSlow(const unsigned char* buffer, size_t count);
  // Storing: writes the buffered bytes to the file; false on a short write.
  bool Drain();

  static constexpr size_t kBufferSize = 64 * 1024;

  DFile* file_;
  int mode_;
  bool failed_ = false;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t pos_ = 0;  // next byte to read or write in buffer_
  size_t end_ = 0;  // loading: end of the bytes read ahead
};

// A CCString that can be written to and read from an archive (nstr).
class CCStringSerialize : public CCString {
 public:
  CCStringSerialize() = default;
  CCStringSerialize(const char* text) : CCString(text) {}  // NOLINT
  CCStringSerialize(const CCString& text) : CCString(text) {}  // NOLINT
  int Serialize(DArchive& archive) { return archive.SerializeString(*this); }
};

// A CWString that can be written to and read from an archive (wstr).
class CWStringSerialize : public CWString {
 public:
  CWStringSerialize() = default;
  explicit CWStringSerialize(const CWString& text) : CWString(text) {}
  int Serialize(DArchive& archive) { return archive.SerializeWideString(*this); }
};
