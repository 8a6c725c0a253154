// CZAMDatabase binding operations and the well-known address bindings.
#include "zam/database.h"

#include "db/device_database.h"

void CZAMDatabase::StoreAddressBindings(const CZAMDevice&) {}
