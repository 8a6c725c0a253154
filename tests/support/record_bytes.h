// A writer of record and data-file bytes for the tests, written from the
// documented layout (docs/archive.md, docs/data-files.md) and independent of
// the library's own writer: it makes the fixtures of the older file versions,
// which the library only reads, and hand-made broken files.
#pragma once

#include <cstdint>
#include <string>

namespace zamtest {

class RecordBytes {
 public:
  RecordBytes& u8(uint8_t v) {
    out_ += static_cast<char>(v);
    return *this;
  }
  RecordBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  RecordBytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  RecordBytes& nstr(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    out_ += s;
    return *this;
  }
  // ASCII text as 16-bit units (plus any given units), little-endian.
  RecordBytes& wstr(const std::u16string& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) {
      out_ += static_cast<char>(c & 0xFF);
      out_ += static_cast<char>(c >> 8);
    }
    return *this;
  }
  RecordBytes& raw(const std::string& s) {
    out_ += s;
    return *this;
  }

  // Value records. A wide record writes the text of a type 3 value as wstr.
  RecordBytes& none() { return u32(0); }
  RecordBytes& integer(int32_t v) { return u32(1).i32(v); }
  RecordBytes& boolean(int32_t v) { return u32(2).i32(v); }
  RecordBytes& text(const std::string& s) { return u32(3).nstr(s); }
  RecordBytes& wideText(const std::u16string& s) { return u32(3).wstr(s); }
  RecordBytes& token(const std::string& s) { return u32(4).nstr(s); }
  RecordBytes& bytes(const std::string& b) { return u32(9).i32(static_cast<int32_t>(b.size())).raw(b); }
  RecordBytes& real(float f) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof f);
    __builtin_memcpy(&bits, &f, 4);
    return u32(10).u32(bits);
  }

  // Data-file pieces.
  RecordBytes& header(const std::string& version) {
    return nstr(std::string("\r\n\r\n") + std::string(41, 'a') + "\r\n" + std::string(40, 'b') +
                "\r\n" + std::string(20, 'c') + "\r\n\x1A")
        .nstr(version);
  }
  // A device record: the 28-byte address with the hardware address node and
  // the IP address 10.0.0.<ip>, and the port.
  RecordBytes& device(const uint8_t node[6], uint8_t ip, int32_t port) {
    u8(0xFD).i32(28);
    std::string a(28, '\0');
    a[0] = 28;
    a[4] = 1;  // IP
    a[8] = 10;
    a[11] = static_cast<char>(ip);
    for (int i = 0; i < 6; ++i) a[20 + i] = static_cast<char>(node[i]);
    raw(a);
    return i32(port);
  }
  RecordBytes& time(int32_t seconds) { return u8(0).i32(seconds); }

  const std::string& str() const { return out_; }
  size_t size() const { return out_.size(); }

 private:
  std::string out_;
};

}  // namespace zamtest
