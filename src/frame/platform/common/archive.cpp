// Archive field encoding (see docs/archive.md):
//   u8    := byte
//   u32   := b0 b1 b2 b3            little-endian
//   i32   := u32 of the two's complement bits
//   f32   := u32 of the IEEE-754 single bits
//   nstr  := u32(n) byte{n}
//   wstr  := u32(n) (lo hi){n}      each 16-bit unit little-endian
#include "frame/platform/common/archive.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace {
// Strings grow by at most this much per read, so when the file cannot tell its size, a false
// length allocates only about as far as bytes really arrive.
constexpr size_t kChunk = 64 * 1024;
}

DArchive::DArchive(DFile* file, int mode) : file_(file), mode_(mode) {
  if (!file_ || (mode_ != load && mode_ != store)) {
    failed_ = true;
    return;
  }
  // Allocation without exceptions: running out of memory gives an archive whose every operation
  // fails.
  buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer_) failed_ = true;
}

DArchive::~DArchive() {
  // Drain's result is not reported here; Flush or Close tells whether the bytes reached the file.
  if (IsStoring()) Drain();
}

int DArchive::Read(void* buffer, size_t count) {
  if (!Usable() || !IsLoading()) return Fail();
  // An empty run succeeds even with a null buffer.
  if (count == 0) return 1;
  if (!buffer) return Fail();
  // Fast path: the bytes are already read ahead between pos_ and end_.
  if (count <= end_ - pos_) {
    std::memcpy(buffer, buffer_.get() + pos_, count);
    pos_ += count;
    return 1;
  }
  return ReadSlow(static_cast<unsigned char*>(buffer), count);
}

// Takes what is buffered, then reads large runs straight into the caller's
// buffer and small ones through a refill. On a short file the caller's buffer
// may be partly written; callers read fields into scratch space first.
int DArchive::ReadSlow(unsigned char* out, size_t count) {
  size_t have = end_ - pos_;
  std::memcpy(out, buffer_.get() + pos_, have);
  pos_ = end_ = 0;
  out += have;
  count -= have;
  // After the buffered bytes, a large rest bypasses the buffer: with 10 bytes buffered and 100000
  // asked, 10 are copied and 99990 read straight from the file, leaving the buffer empty.
  if (count >= kBufferSize) return file_->Read(out, count) == count ? 1 : Fail();
  end_ = file_->Read(buffer_.get(), kBufferSize);
  // A short refill empties the buffer, so the next Read does not see stale bytes.
  if (end_ < count) {
    pos_ = end_ = 0;
    return Fail();
  }
  std::memcpy(out, buffer_.get(), count);
  // end_ keeps the bytes read past count for the next Read.
  pos_ = count;
  return 1;
}

int DArchive::Write(const void* buffer, size_t count) {
  if (!Usable() || !IsStoring()) return Fail();
  if (count == 0) return 1;
  if (!buffer) return Fail();
  if (count <= kBufferSize - pos_) {
    std::memcpy(buffer_.get() + pos_, buffer, count);
    pos_ += count;
    return 1;
  }
  return WriteSlow(static_cast<const unsigned char*>(buffer), count);
}

int DArchive::WriteSlow(const unsigned char* in, size_t count) {
  if (!Drain()) return Fail();
  // Drain has emptied the buffer; a run as large as the buffer goes straight to the file, and a
  // smaller one starts the new buffer.
  if (count >= kBufferSize) return file_->Write(in, count) == count ? 1 : Fail();
  std::memcpy(buffer_.get(), in, count);
  pos_ = count;
  return 1;
}

bool DArchive::Drain() {
  // Nothing to write counts as success.
  if (!file_ || !buffer_ || pos_ == 0) return true;
  size_t n = pos_;
  // pos_ is cleared before the write, so bytes of a failed write are dropped, not written again.
  pos_ = 0;
  return file_->Write(buffer_.get(), n) == n;
}

int DArchive::Flush() {
  if (!Usable() || !IsStoring()) return Fail();
  return Drain() ? 1 : Fail();
}

long long DArchive::Remaining() const {
  if (!file_ || !IsLoading()) return -1;
  long long rest = file_->Remaining();
  if (rest < 0) return -1;
  // The file's position is past the read-ahead bytes, so they are added to what the file reports.
  return rest + static_cast<long long>(end_ - pos_);
}

// Loads or stores by the archive's mode; 0x12345678 is stored as 78 56 34 12 and reassembled the
// same way.
int DArchive::Raw32(uint32_t& v) {
  unsigned char b[4];
  if (IsLoading()) {
    if (!Read(b, 4)) return 0;
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return 1;
  }
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
  return Write(b, 4);
}

int DArchive::Serialize(unsigned char& v) { return IsLoading() ? Read(&v, 1) : Write(&v, 1); }

int DArchive::Serialize(char& v) { return IsLoading() ? Read(&v, 1) : Write(&v, 1); }

int DArchive::Serialize(int& v) {
  uint32_t u = static_cast<uint32_t>(v);
  if (!Raw32(u)) return 0;
  if (IsLoading()) v = static_cast<int32_t>(u);
  return 1;
}

int DArchive::Serialize(unsigned int& v) {
  uint32_t u = v;
  if (!Raw32(u)) return 0;
  if (IsLoading()) v = u;
  return 1;
}

int DArchive::Serialize(long& v) {
  // Only storing checks the range; loading sign-extends through int32_t, so stored bytes FF FF FF
  // FF load as -1.
  if (IsStoring() && (v < INT32_MIN || v > INT32_MAX)) return Fail();
  uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
  if (!Raw32(u)) return 0;
  if (IsLoading()) v = static_cast<int32_t>(u);
  return 1;
}

int DArchive::Serialize(unsigned long& v) {
  if (IsStoring() && v > UINT32_MAX) return Fail();
  uint32_t u = static_cast<uint32_t>(v);
  if (!Raw32(u)) return 0;
  if (IsLoading()) v = u;
  return 1;
}

int DArchive::Serialize(float& v) {
  static_assert(sizeof(float) == 4, "IEEE single expected");
  uint32_t u;
  // memcpy moves the float's bits without breaking aliasing rules, so every bit pattern is kept.
  std::memcpy(&u, &v, 4);
  if (!Raw32(u)) return 0;
  if (IsLoading()) std::memcpy(&v, &u, 4);
  return 1;
}

bool DArchive::ReadChunks(std::string& out, uint64_t n) {
  long long left = Remaining();
  // Rejects a length larger than the bytes left before any allocation; with -1 it relies on the
  // chunked reads.
  if (left >= 0 && n > static_cast<unsigned long long>(left)) return false;
  while (n > 0) {
    size_t step = n < kChunk ? static_cast<size_t>(n) : kChunk;
    size_t have = out.size();
    out.resize(have + step);
    if (!Read(out.data() + have, step)) return false;
    n -= step;
  }
  return true;
}

int DArchive::SerializeString(CCString& text) {
  if (IsLoading()) {
    uint32_t n = 0;
    if (!Raw32(n)) return 0;
    std::string s;
    if (!ReadChunks(s, n)) return Fail();
    // text is assigned only after every byte is read, so a failed load leaves it unchanged.
    text = CCString(std::move(s));
    return 1;
  }
  const std::string& s = text.str();
  if (s.size() > UINT32_MAX) return Fail();
  uint32_t n = static_cast<uint32_t>(s.size());
  return Raw32(n) && Write(s.data(), s.size());
}

int DArchive::SerializeWideString(CWString& text) {
  if (IsLoading()) {
    uint32_t n = 0;
    if (!Raw32(n)) return 0;
    std::string bytes;
    // The byte count is computed in 64 bits so a unit count near 0xFFFFFFFF cannot wrap.
    if (!ReadChunks(bytes, static_cast<uint64_t>(n) * 2)) return Fail();
    std::u16string w(n, u'\0');
    for (uint32_t i = 0; i < n; ++i) {
      w[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    text.str() = std::move(w);
    return 1;
  }
  const std::u16string& w = text.str();
  // The limit keeps the byte count, twice the unit count, within 32 bits.
  if (w.size() > UINT32_MAX / 2) return Fail();
  uint32_t n = static_cast<uint32_t>(w.size());
  if (!Raw32(n)) return 0;
  std::string bytes(w.size() * 2, '\0');
  for (size_t i = 0; i < w.size(); ++i) {
    bytes[2 * i] = static_cast<char>(w[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(w[i] >> 8);
  }
  return Write(bytes.data(), bytes.size());
}

int DArchive::Close() {
  // The buffer is drained only when nothing has failed yet.
  if (IsStoring() && !failed_ && !Drain()) failed_ = true;
  int ok = (file_ && !failed_) ? 1 : 0;
  file_ = nullptr;
  // Detaching makes later operations fail, and the destructor's Drain finds no file and does
  // nothing.
  failed_ = true;
  return ok;
}
