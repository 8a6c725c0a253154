// Placeholders for the built-in sets of access functions that are not built
// yet. Each is weak: the set's own file (in access/) defines the real one, and
// its placeholder is then deleted from this file.
#include "expr/registry.h"

#define ZAM_WEAK __attribute__((weak))

namespace zam::access {

ZAM_WEAK void RegisterCardFunctions() {}

}  // namespace zam::access
