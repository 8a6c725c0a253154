// The access-function registry: one process-wide table from lower-cased
// function name to function pointer.
//
// Threads: the table is made, filled and deleted by the thread running the
// library's Create and Destroy (plug-ins register while they are started).
// Between those moments it is only read, from any thread, without a lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zam/access.h"
#include "zam/ccstring.h"
#include "zam/result.h"

namespace zam::frame {
class PluginGate;
}

// One registry entry: the lower-cased name and the function (may be null).
// A plug-in's function carries the plug-in's gate: the function is read and
// called only inside the gate (see frame/plugin_gate.h).
struct CZAMAccessFunctionEntry {
  CCString name;
  ZAMAccessFunction function = nullptr;
  std::shared_ptr<zam::frame::PluginGate> gate;
};

// The registry. The table owns its entries; Add keeps the first entry of a
// name (a second registration of the same name is refused).
class CZAMAccessFunctionTable {
 public:
  virtual ~CZAMAccessFunctionTable() = default;
  // Adds a copy of the entry under its (already lower-cased) name; false when
  // the name is taken.
  bool Add(const CZAMAccessFunctionEntry& entry);
  // The entry for a lower-cased name, or null.
  const CZAMAccessFunctionEntry* Get(std::string_view lowerName) const;
  // The entry for a lower-cased name, for the registration of a plug-in's
  // function behind its gate; null when absent.
  CZAMAccessFunctionEntry* GetForUpdate(std::string_view lowerName);
  size_t Size() const { return entries_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::unique_ptr<CZAMAccessFunctionEntry>, Hash,
                     std::equal_to<>>
      entries_;
};

// Registers fn under the lower-cased name. Returns 1, also when the name was
// registered before (the first registration stays); 0 when the registry does
// not exist, which is then left alone.
int RegisterAccessFunction(const char* name, ZAMAccessFunction fn);

// The entry of a name in any letter case, or null when the name is absent or
// there is no registry. The entry lives until the registry is destroyed.
const CZAMAccessFunctionEntry* FindAccessFunction(const char* name);
const CZAMAccessFunctionEntry* FindAccessFunction(std::string_view name);

// Calls the entry's function; ZAM_ERR_NOT_FOUND when it has none or when it
// belongs to a plug-in that is stopped (or stopping), otherwise the
// function's own result unchanged.
ZAMResult CallAccessFunction(const CZAMAccessFunctionEntry* entry, CZAMDeviceInst* device,
                             CZAMValueList& results, CZAMValueList** args);

// The built-in sets, registered in this order while the library is created.
// Each set's own file defines its function; until then an empty placeholder
// stands in (expr/builtin_groups.cpp).
namespace zam::access {
void RegisterObjectAndStringFunctions();
void RegisterSnmpFunctions();
void RegisterRemoteConfigFunctions();
void RegisterCardFunctions();
}  // namespace zam::access
