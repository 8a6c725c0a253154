// The one export macro of the library. Everything else is hidden: the shared
// library is built with -fvisibility=hidden and only declarations marked
// ZAM_EXPORT are visible to programs that load it.
#pragma once

#if defined(_WIN32)
#  if defined(ZAM_BUILDING_LIBRARY)
#    define ZAM_EXPORT __declspec(dllexport)
#  else
#    define ZAM_EXPORT __declspec(dllimport)
#  endif
#else
#  define ZAM_EXPORT __attribute__((visibility("default")))
#endif
