/*
 * Maps the library's numeric result codes to a symbolic name and a one-line meaning by a linear
 * search of one static table. For numbers the table lacks, it falls back to generated text.
 * ResultName and ResultMeaning both go through Find, and DescribeResult joins their answers with
 * the number itself.
 */
#include "result_names.h"

#include <cstdio>

#include "zam/result.h"

namespace zamctl {
namespace {

// One row of the table: the code and two string literals, so pointers to name and meaning stay
// valid for the whole run.
struct ResultText {
  int code;
  const char* name;
  const char* meaning;
};

// Every code of ZAMResult, in numeric order.
constexpr ResultText kResults[] = {
    {ZAM_OK, "ZAM_OK", "success"},
    {ZAM_ERR_NO_SYNC_OBJECT, "ZAM_ERR_NO_SYNC_OBJECT", "a lock or semaphore could not be made"},
    {ZAM_ERR_INVALID_STATE, "ZAM_ERR_INVALID_STATE", "the object is not valid (not initialised, or the device is unknown)"},
    {ZAM_ERR_NO_DATABASE, "ZAM_ERR_NO_DATABASE", "the device database does not exist"},
    {ZAM_ERR_OPERATION_FAILED, "ZAM_ERR_OPERATION_FAILED", "the operation failed"},
    {ZAM_ERR_FAILURE, "ZAM_ERR_FAILURE", "general failure (a bad address or name)"},
    {ZAM_ERR_NO_SET_INSTANCE, "ZAM_ERR_NO_SET_INSTANCE", "the model files define no way to set this object"},
    {ZAM_ERR_NO_DEFINITION, "ZAM_ERR_NO_DEFINITION", "no such device or definition"},
    {ZAM_ERR_SOME_UPDATES_FAILED, "ZAM_ERR_SOME_UPDATES_FAILED", "some updates failed"},
    {ZAM_ERR_SOME_SETS_FAILED, "ZAM_ERR_SOME_SETS_FAILED", "some objects of the list failed"},
    {ZAM_ERR_VALUE_TOO_LONG, "ZAM_ERR_VALUE_TOO_LONG", "the value is too long"},
    {ZAM_ERR_MODEL_FILE, "ZAM_ERR_MODEL_FILE", "a model file is missing or unreadable"},
    {ZAM_ERR_NO_MEMORY, "ZAM_ERR_NO_MEMORY", "out of memory, or a buffer is too small"},
    {ZAM_ERR_NOT_FOUND, "ZAM_ERR_NOT_FOUND", "not found"},
    {ZAM_ERR_STATUS, "ZAM_ERR_STATUS", "the device did not answer or answered with an error"},
    {ZAM_ERR_NO_GET_INSTANCE, "ZAM_ERR_NO_GET_INSTANCE", "the model files do not define this object"},
    {ZAM_ERR_BAD_VALUE, "ZAM_ERR_BAD_VALUE", "the value is not acceptable"},
    {ZAM_ERR_NULL_DATA, "ZAM_ERR_NULL_DATA", "no data where data was needed"},
    {ZAM_ERR_UNDEFINED, "ZAM_ERR_UNDEFINED", "the object has no value for this device"},
    {ZAM_ERR_NOT_CONVERTIBLE, "ZAM_ERR_NOT_CONVERTIBLE", "the value cannot be converted"},
    {ZAM_ERR_NOT_COMPARABLE, "ZAM_ERR_NOT_COMPARABLE", "the values cannot be compared"},
    {ZAM_ERR_STALE, "ZAM_ERR_STALE", "the device did not answer; the values are the last ones stored"},
    {ZAM_ERR_NO_ADDRESS, "ZAM_ERR_NO_ADDRESS", "the device has no usable address"},
    {ZAM_ERR_ALREADY_CREATED, "ZAM_ERR_ALREADY_CREATED", "the library is already started"},
    {ZAM_ERR_LOAD_IN_PROGRESS, "ZAM_ERR_LOAD_IN_PROGRESS", "the database is still loading"},
    {ZAM_LOADED_FROM_BACKUP, "ZAM_LOADED_FROM_BACKUP", "the database was loaded from a backup file"},
    {ZAM_DEVICE_EXISTS, "ZAM_DEVICE_EXISTS", "the device is already known"},
    {ZAM_ERR_BINARY_LENGTH, "ZAM_ERR_BINARY_LENGTH", "a byte array has the wrong length"},
    {ZAM_ERR_NOT_NUMERIC, "ZAM_ERR_NOT_NUMERIC", "the text is not a number"},
    {ZAM_ERR_NO_VARIABLE, "ZAM_ERR_NO_VARIABLE", "a variable of the model files is not defined"},
    {ZAM_ERR_MISSING_ARGUMENT, "ZAM_ERR_MISSING_ARGUMENT", "a function of the model files lacks an argument"},
    {ZAM_ERR_NO_ENTRY, "ZAM_ERR_NO_ENTRY", "no model file has an entry for this object"},
    {ZAM_ERR_PLATFORM_STARTUP, "ZAM_ERR_PLATFORM_STARTUP", "the network layers could not start"},
    {ZAM_ERR_NO_SUCH, "ZAM_ERR_NO_SUCH", "the device does not have this object"},
    {ZAM_ERR_BAD_ASN_TYPE, "ZAM_ERR_BAD_ASN_TYPE", "the device answered with a value of an unexpected type"},
    {ZAM_ERR_TRUNCATED, "ZAM_ERR_TRUNCATED", "the answer was cut short"},
    {ZAM_ERR_TIMEOUT, "ZAM_ERR_TIMEOUT", "no answer within the time-out"},
    {ZAM_ERR_SNMP_REFUSED, "ZAM_ERR_SNMP_REFUSED", "the device refused the value"},
    {ZAM_ERR_SET_FAILED, "ZAM_ERR_SET_FAILED", "the set failed"},
    {ZAM_ERR_MODEL_CHANGED, "ZAM_ERR_MODEL_CHANGED", "the device reports another model than before"},
    {ZAM_ERR_SHUTTING_DOWN, "ZAM_ERR_SHUTTING_DOWN", "the library is shutting down"},
    {ZAM_ERR_NOT_CREATED, "ZAM_ERR_NOT_CREATED", "the library is not started"},
};

// Returns the first row with the code, or null; the pointer points into the static table, so
// callers may keep it.
const ResultText* Find(int code) {
  for (const ResultText& r : kResults) {
    if (r.code == code) return &r;
  }
  return nullptr;
}

}  // namespace

// A known code returns a string literal; an unknown one returns a thread-local buffer that stays
// valid only until four more unknown codes are named on the same thread.
const char* ResultName(int code) {
  const ResultText* r = Find(code);
  if (r) return r->name;
  // Unknown numbers are rare; a small ring of buffers keeps the text alive
  // long enough for one message per thread.
  thread_local char buffer[4][32];
  thread_local int next = 0;
  // next++ & 3 cycles through buffers 0, 1, 2, 3, 0 and so on, so the fifth unknown code on a
  // thread reuses the first buffer.
  char* text = buffer[next++ & 3];
  // Thirty-two bytes hold the longest text: "ZAM_RESULT_" is 11 characters and an int at most 11
  // more ("-2147483648"), 22 plus the terminator.
  std::snprintf(text, sizeof buffer[0], "ZAM_RESULT_%d", code);
  return text;
}

const char* ResultMeaning(int code) {
  const ResultText* r = Find(code);
  // Unknown codes share one fixed sentence, unlike ResultName, which keeps the number.
  return r ? r->meaning : "a result code the library does not define";
}

// For an undefined 9999 this gives "ZAM_RESULT_9999 (9999): a result code the library does not
// define", with the number shown twice.
std::string DescribeResult(int code) {
  return std::string(ResultName(code)) + " (" + std::to_string(code) + "): " + ResultMeaning(code);
}

}  // namespace zamctl
