// Loading shared libraries (plug-ins) at run time.
//
// xLoadLibrary takes the library's path without its extension, as the
// plug-in records keep it, written with '/' or "\\"; ".so" is added when the
// last component has no extension, and the path is tried as given otherwise.
// A name without any directory is looked up along the system's library
// search path.
// Handles are reference-counted by the system: each successful xLoadLibrary
// needs one xFreeLibrary. Safe from any thread.
#pragma once

using HINSTANCE = void*;

// The loaded library, or null when it cannot be loaded.
HINSTANCE xLoadLibrary(const char* path);
// The address of an exported symbol, or null (null handle or name included).
void* xGetProcAddress(HINSTANCE module, const char* name);
// Unloads one reference; 1 on success, 0 on failure or a null handle.
int xFreeLibrary(HINSTANCE module);
// The loader's text for the last failure on this thread ("" when none).
const char* xLoadLibraryError();
