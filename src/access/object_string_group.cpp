// The object, database, string, list and conversion group of access
// functions: one table of the group's 41 names in registration order, the
// object and database functions (access/object_functions.h) and the string,
// list and conversion functions (access/string_functions.h) interleaved as
// the order has them.
#include "access/object_functions.h"
#include "access/string_functions.h"
#include "expr/registry.h"

namespace zam::access {

namespace {

struct NamedFunction {
  const char* name;
  ZAMAccessFunction function;
};

constexpr NamedFunction kObjectAndStringFunctions[] = {
    {"CleanModelString", CleanModelString},
    {"GetDBObject", GetDBObject},
    {"SetDBObject", SetDBObject},
    {"ObjectExists", ObjectExists},
    {"GetObject", GetObject},
    {"GetCapObject", GetCapObject},
    {"GetPLObject", GetPLObject},
    {"SetPLObject", SetPLObject},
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
    {"SetPortavoPassword", SetPortavoPassword},
    {"ExtractPortavoPassword", ExtractPortavoPassword},
    {"GetByte", GetByte},
    {"IsConnected", IsConnected},
    {"GetListPos", GetListPos},
    {"GetTableValue", GetTableValue},
    {"GetListValue", GetListValue},
    {"GetBitComboObject", GetBitComboObject},
    {"SetQuilletContactPassword", SetQuilletContactPassword},
    {"SetQuilletContactAddressSecurity", SetQuilletContactAddressSecurity},
    {"IsQuilletPasswordSet", IsQuilletPasswordSet},
    {"BinaryToFloat", BinaryToFloat},
    {"ToInteger", ToInteger},
    {"ToString", ToString},
    {"ToBoolean", ToBoolean},
    {"String", String},
    {"iDiv", iDiv},
};

}  // namespace

void RegisterObjectAndStringFunctions() {
  for (const NamedFunction& entry : kObjectAndStringFunctions) {
    RegisterAccessFunction(entry.name, entry.function);
  }
}

}  // namespace zam::access
