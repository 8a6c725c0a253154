/*
 * Thin wrappers over dlopen, dlsym and dlclose; each failure copies dlerror's text into a
 * per-thread string that xLoadLibraryError returns.
 */
#include "frame/platform/os/module.h"

#include <dlfcn.h>

#include <string>

#include "frame/platform/common/profile.h"

namespace {
thread_local std::string lastError;

void NoteError() {
  const char* e = dlerror();
  lastError = e ? e : "";
}
}  // namespace

HINSTANCE xLoadLibrary(const char* path) {
  if (!path || !*path) return nullptr;
  std::string p = xPlatformPath(path).str();
  size_t sep = p.rfind('/');
  std::string last = sep == std::string::npos ? p : p.substr(sep + 1);
  // Only a dot in the last component counts: "a.b/foo" becomes "a.b/foo.so", while "foo.so.1"
  // stays as it is.
  if (last.find('.') == std::string::npos) p += ".so";
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) NoteError();
  return h;
}

void* xGetProcAddress(HINSTANCE module, const char* name) {
  if (!module || !name) return nullptr;
  // Clears an earlier pending error so the text noted below belongs to this lookup.
  dlerror();
  void* sym = dlsym(module, name);
  if (!sym) NoteError();
  return sym;
}

int xFreeLibrary(HINSTANCE module) {
  if (!module) return 0;
  if (dlclose(module) != 0) {
    NoteError();
    return 0;
  }
  return 1;
}

const char* xLoadLibraryError() { return lastError.c_str(); }
