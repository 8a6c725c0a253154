#include "frame/platform/os/dfile.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <system_error>

#include "frame/platform/common/profile.h"

int DFile::Open(const char* name, const char* mode) {
  Close();
  if (!name || !mode) return 0;
  f_ = std::fopen(xPlatformPath(name).c_str(), mode);
  if (!f_) return 0;
  // A file opened only for reading keeps its size and counts what is read,
  // so that Remaining needs no call into the file at all (readers ask it for
  // every count they read).
  readOnlySize_ = -1;
  readPosition_ = 0;
  if (std::strchr(mode, 'r') && !std::strchr(mode, '+')) {
    if (std::fseek(f_, 0, SEEK_END) == 0) {
      long size = std::ftell(f_);
      if (size >= 0) readOnlySize_ = size;
    }
    std::rewind(f_);
  }
  return 1;
}

size_t DFile::Read(void* buffer, size_t count) {
  if (!f_ || !buffer || count == 0) return 0;
  const size_t n = std::fread(buffer, 1, count, f_);
  readPosition_ += static_cast<long long>(n);
  return n;
}

size_t DFile::Write(const void* buffer, size_t count) {
  if (!f_ || !buffer || count == 0) return 0;
  return std::fwrite(buffer, 1, count, f_);
}

int DFile::CreatePrivate(const char* name) {
  Close();
  if (!name) return 0;
  int fd = ::open(xPlatformPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  // An existing file keeps its permissions through O_CREAT: narrow them too.
  if (::fchmod(fd, 0600) != 0 || !(f_ = ::fdopen(fd, "wb"))) {
    ::close(fd);
    return 0;
  }
  readOnlySize_ = -1;
  return 1;
}

int DFile::Sync() {
  if (!f_ || std::fflush(f_) != 0) return 0;
  return ::fsync(::fileno(f_)) == 0 ? 1 : 0;
}

int DFile::SyncDirectory(const char* path) {
  if (!path) return 0;
  CCString dir = xPlatformPath(path);
  int fd = ::open(dir.IsEmpty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = ::fsync(fd) == 0 ? 1 : 0;
  ::close(fd);
  return ok;
}

int DFile::Flush() { return f_ && std::fflush(f_) == 0 ? 1 : 0; }

int DFile::Close() {
  if (!f_) return 0;
  int rc = std::fclose(f_);
  f_ = nullptr;
  return rc == 0 ? 1 : 0;
}

long long DFile::Remaining() {
  if (!f_) return -1;
  // A file that grew while it was read is taken at its size when opened: the
  // counts read from it are checked against that, never left unchecked.
  if (readOnlySize_ >= 0) {
    return readPosition_ > readOnlySize_ ? 0 : readOnlySize_ - readPosition_;
  }
  long here = std::ftell(f_);
  if (here < 0 || std::fseek(f_, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(f_);
  if (std::fseek(f_, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

int DFile::Rename(const char* from, const char* to) {
  if (!from || !to) return 0;
  std::error_code ec;
  std::filesystem::rename(xPlatformPath(from).str(), xPlatformPath(to).str(), ec);
  return ec ? 0 : 1;
}

int DFile::Remove(const char* path) {
  if (!path) return 0;
  std::error_code ec;
  return std::filesystem::remove(xPlatformPath(path).str(), ec) && !ec ? 1 : 0;
}

bool DFile::Exist(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return std::filesystem::exists(xPlatformPath(path).str(), ec) && !ec;
}
