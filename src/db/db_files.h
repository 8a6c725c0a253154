// Internal names of the database files, for the library and its tests.
#pragma once

#include "zam/result.h"

namespace zam::db {

// "qxzam1.dat" (newest), "qxzam2.dat", "qxzam3.dat" (oldest), in the data
// directory.
extern const char* const kGenerationNames[3];
// The name the newest generation is written under before it is renamed into
// place.
extern const char* const kTemporaryName;

// The result of the last CZAMDatabase::Load of the process (4 before any).
ZAMResult LastLoadResult();

}  // namespace zam::db
