// The object/string set of built-in access functions: object and database
// access (access/object_functions.h) interleaved with the string, list and
// conversion functions (access/string_functions.h), registered in this one
// table's order while the library is created. No name occurs twice.
#include "access/string_functions.h"
#include "expr/registry.h"

namespace zam::access {
namespace {

struct GroupRow {
  const char* name;
  ZAMAccessFunction function;
};

// Rows still to come from the object and database functions are kept in
// place as comments, so that the order stays visible.
constexpr GroupRow kObjectAndStringFunctions[] = {
    {"CleanModelString", CleanModelString},
    // {"GetDBObject", GetDBObject},
    // {"SetDBObject", SetDBObject},
    // {"ObjectExists", ObjectExists},
    // {"GetObject", GetObject},
    // {"GetCapObject", GetCapObject},
    // {"GetPLObject", GetPLObject},
    // {"SetPLObject", SetPLObject},
    {"CombineStrings", CombineStrings},
    {"IsSubString", IsSubString},
    {"Parse", Parse},
    {"Mid", Mid},
    {"ToLower", ToLower},
    {"ToUpper", ToUpper},
    {"IPToString", IPToString},
    {"FormatBr", FormatBr},
    {"List", List},
    {"Enumerate", Enumerate},
    {"AppendSource", AppendSource},
    {"Match", Match},
    {"MakeTokenString", MakeTokenString},
    {"ToEnglish", ToEnglish},
    {"NotEquals", NotEquals},
    {"Delay", Delay},
    // {"SetPortavoPassword", SetPortavoPassword},
    // {"ExtractPortavoPassword", ExtractPortavoPassword},
    {"GetByte", GetByte},
    // {"IsConnected", IsConnected},
    // {"GetListPos", GetListPos},
    // {"GetTableValue", GetTableValue},
    // {"GetListValue", GetListValue},
    // {"GetBitComboObject", GetBitComboObject},
    // {"SetQuilletContactPassword", SetQuilletContactPassword},
    // {"SetQuilletContactAddressSecurity", SetQuilletContactAddressSecurity},
    // {"IsQuilletPasswordSet", IsQuilletPasswordSet},
    {"BinaryToFloat", BinaryToFloat},
    {"ToInteger", ToInteger},
    {"ToString", ToString},
    {"ToBoolean", ToBoolean},
    {"String", String},
    {"iDiv", iDiv},
};

}  // namespace

void RegisterObjectAndStringFunctions() {
  for (const GroupRow& row : kObjectAndStringFunctions) RegisterAccessFunction(row.name, row.function);
}

}  // namespace zam::access
