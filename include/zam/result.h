// Result codes and value types. Both enumerations have fixed numbers: result
// codes travel in bindings and in the database files, value types in records.
// Safe to use from any thread.
#pragma once

#include <cstdint>

enum ZAMResult : int32_t {
  ZAM_OK = 0,
  ZAM_ERR_NO_SYNC_OBJECT = 1,
  ZAM_ERR_INVALID_STATE = 2,
  ZAM_ERR_NO_DATABASE = 3,
  ZAM_ERR_OPERATION_FAILED = 4,
  ZAM_ERR_FAILURE = 5,
  ZAM_ERR_NO_SET_INSTANCE = 6,
  ZAM_ERR_NO_DEFINITION = 7,
  ZAM_ERR_SOME_UPDATES_FAILED = 8,
  ZAM_ERR_SOME_SETS_FAILED = 9,
  ZAM_ERR_VALUE_TOO_LONG = 10,
  ZAM_ERR_MODEL_FILE = 11,
  ZAM_ERR_NO_MEMORY = 12,
  ZAM_ERR_NOT_FOUND = 13,
  ZAM_ERR_STATUS = 14,
  ZAM_ERR_NO_GET_INSTANCE = 15,
  ZAM_ERR_BAD_VALUE = 17,
  ZAM_ERR_NULL_DATA = 18,
  ZAM_ERR_UNDEFINED = 19,
  ZAM_ERR_NOT_CONVERTIBLE = 21,
  ZAM_ERR_NOT_COMPARABLE = 22,
  ZAM_ERR_STALE = 24,
  ZAM_ERR_NO_ADDRESS = 25,
  ZAM_ERR_ALREADY_CREATED = 26,
  ZAM_ERR_LOAD_IN_PROGRESS = 27,
  ZAM_LOADED_FROM_BACKUP = 28,
  ZAM_DEVICE_EXISTS = 30,
  ZAM_ERR_BINARY_LENGTH = 31,
  ZAM_ERR_NOT_NUMERIC = 32,
  ZAM_ERR_NO_VARIABLE = 34,
  ZAM_ERR_MISSING_ARGUMENT = 39,
  ZAM_ERR_NO_ENTRY = 42,
  ZAM_ERR_PLATFORM_STARTUP = 46,
  ZAM_ERR_NO_SUCH = 47,
  ZAM_ERR_BAD_ASN_TYPE = 48,
  ZAM_ERR_TRUNCATED = 50,
  ZAM_ERR_TIMEOUT = 51,
  ZAM_ERR_SNMP_REFUSED = 56,
  ZAM_ERR_SET_FAILED = 57,
  ZAM_ERR_MODEL_CHANGED = 59,
  ZAM_ERR_SHUTTING_DOWN = 61,
  ZAM_ERR_NOT_CREATED = 62,
  // 63 to 69 name no result: an evaluation ends with 63 for a unary operator
  // where it may not stand ("!-1"), and with 65 or 66 for "break" or
  // "continue" outside a loop; the evaluator's control flow is no code.
};

enum ZAMValueType : int32_t {
  ZAM_TYPE_NONE = 0,
  ZAM_TYPE_INTEGER = 1,
  ZAM_TYPE_BOOLEAN = 2,
  ZAM_TYPE_STRING = 3,
  ZAM_TYPE_TOKEN_STRING = 4,
  // 5 to 8 are reserved: never produced, unsupported by every operation.
  ZAM_TYPE_BINARY = 9,
  ZAM_TYPE_FLOAT = 10,
};
