// The access-function registry and the plug-in record's registration calls.
#include "expr/registry.h"

#include <atomic>
#include <new>

#include "frame/hooks.h"
#include "frame/plugin_gate.h"
#include "frame/plugins.h"

namespace {

// The one registry of the process. Set by CreateAccessFunctionTable, cleared
// by DestroyAccessFunctionTable; read by every call site.
std::atomic<CZAMAccessFunctionTable*> g_table{nullptr};

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool CZAMAccessFunctionTable::Add(const CZAMAccessFunctionEntry& entry) {
  const std::string& key = entry.name.str();
  if (entries_.find(std::string_view(key)) != entries_.end()) return false;
  auto copy = std::make_unique<CZAMAccessFunctionEntry>(entry);
  entries_.emplace(key, std::move(copy));
  return true;
}

CZAMAccessFunctionEntry* CZAMAccessFunctionTable::GetForUpdate(std::string_view lowerName) {
  auto it = entries_.find(lowerName);
  return it == entries_.end() ? nullptr : it->second.get();
}

const CZAMAccessFunctionEntry* CZAMAccessFunctionTable::Get(std::string_view lowerName) const {
  auto it = entries_.find(lowerName);
  return it == entries_.end() ? nullptr : it->second.get();
}

int RegisterAccessFunction(const char* name, ZAMAccessFunction fn) {
  CZAMAccessFunctionTable* table = g_table.load(std::memory_order_acquire);
  if (table == nullptr) return 0;
  CZAMAccessFunctionEntry entry;
  entry.name = name;
  entry.name.MakeLower();
  entry.function = fn;
  table->Add(entry);  // a name registered twice keeps its first function
  return 1;
}

const CZAMAccessFunctionEntry* FindAccessFunction(std::string_view name) {
  const CZAMAccessFunctionTable* table = g_table.load(std::memory_order_acquire);
  if (table == nullptr) return nullptr;
  // Lower-case into a buffer on the stack; names longer than that are rare.
  char buffer[64];
  if (name.size() <= sizeof buffer) {
    for (size_t i = 0; i < name.size(); ++i) buffer[i] = LowerAscii(name[i]);
    return table->Get(std::string_view(buffer, name.size()));
  }
  std::string lower(name);
  for (char& c : lower) c = LowerAscii(c);
  return table->Get(lower);
}

const CZAMAccessFunctionEntry* FindAccessFunction(const char* name) {
  if (name == nullptr) return nullptr;
  return FindAccessFunction(std::string_view(name));
}

ZAMResult CallAccessFunction(const CZAMAccessFunctionEntry* entry, CZAMDeviceInst* device,
                             CZAMValueList& results, CZAMValueList** args) {
  if (entry == nullptr) return ZAM_ERR_NOT_FOUND;
  zam::frame::PluginGate* gate = entry->gate.get();
  if (gate == nullptr) {
    if (entry->function == nullptr) return ZAM_ERR_NOT_FOUND;
    return entry->function(device, results, args);
  }
  // A plug-in's function: read and called only inside the gate, so that its
  // library cannot be unloaded under the call.
  if (!gate->Enter()) return ZAM_ERR_NOT_FOUND;
  const ZAMAccessFunction fn = entry->function;
  const ZAMResult code = fn != nullptr ? fn(device, results, args) : ZAM_ERR_NOT_FOUND;
  gate->Leave();
  return code;
}

// --- the record of a plug-in library --------------------------------------

CZAMLibRegEntry::CZAMLibRegEntry() = default;
CZAMLibRegEntry::CZAMLibRegEntry(const CZAMLibRegEntry& other) = default;
CZAMLibRegEntry& CZAMLibRegEntry::operator=(const CZAMLibRegEntry& other) = default;
CZAMLibRegEntry::~CZAMLibRegEntry() = default;

void CZAMLibRegEntry::SetPluginName(const char* name) {
  pluginName_ = name;
  pluginName_.MakeLower();
}

const char* CZAMLibRegEntry::AddPluginPrefix(CCString& out, const char* name) {
  out.FormatNVARGS("%s:%s", pluginName_.c_str(), name ? name : "");
  out.MakeLower();
  return out.c_str();
}

ZAMResult CZAMLibRegEntry::AddAccessFunction(const char* name, ZAMAccessFunction fn) {
  CCString full;
  AddPluginPrefix(full, name);
  // During a plug-in's start the function waits for the start to be accepted.
  if (zam::frame::DeferPluginRegistration(pluginName_.c_str(), full.c_str(), fn)) return ZAM_OK;
  if (RegisterAccessFunction(full.c_str(), fn) == 0) return ZAM_ERR_NOT_CREATED;
  return ZAM_OK;
}

const char* CZAMLibRegEntry::StatusText(int status) {
  switch (status) {
    case PLUGIN_LOADED: return "PLUGIN_LOADED";
    case PLUGIN_STARTING: return "PLUGIN_STARTING";
    case PLUGIN_STOPPING: return "PLUGIN_STOPPING";
    default: return "PLUGIN_UNLOADED";
  }
}

// --- library start-up and shut-down ---------------------------------------

namespace zam::hooks {

ZAMResult CreateAccessFunctionTable() {
  if (g_table.load(std::memory_order_acquire) != nullptr) return ZAM_ERR_ALREADY_CREATED;
  auto* table = new (std::nothrow) CZAMAccessFunctionTable();
  if (table == nullptr) return ZAM_ERR_NO_MEMORY;
  g_table.store(table, std::memory_order_release);
  return ZAM_OK;
}

void RegisterBuiltinAccessFunctions() {
  zam::access::RegisterObjectAndStringFunctions();
  zam::access::RegisterSnmpFunctions();
  zam::access::RegisterRemoteConfigFunctions();
  zam::access::RegisterCardFunctions();
}

int RegisterGatedAccessFunction(const char* name, ZAMAccessFunction fn,
                                std::shared_ptr<zam::frame::PluginGate> gate) {
  CZAMAccessFunctionTable* table = g_table.load(std::memory_order_acquire);
  if (table == nullptr || name == nullptr) return 0;
  CZAMAccessFunctionEntry entry;
  entry.name = name;
  entry.name.MakeLower();
  if (CZAMAccessFunctionEntry* held = table->GetForUpdate(entry.name.str())) {
    // The same plug-in started again: its gate is closed, so no call reads
    // the function while it changes.
    if (held->gate == nullptr || held->gate != gate) return 0;
    held->function = fn;
    return 1;
  }
  entry.function = fn;
  entry.gate = std::move(gate);
  return table->Add(entry) ? 1 : 0;
}

void DestroyAccessFunctionTable() {
  // The table is taken out of reach first, then deleted with its entries.
  std::unique_ptr<CZAMAccessFunctionTable> table(
      g_table.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace zam::hooks
