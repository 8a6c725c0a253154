// The pure parts of model identification: the search for a model directory
// with an injected existence probe, and the legacy model-code table. The
// identification of a device (reading its model name, choosing and recording
// its files) is a step of the device layer: device/identify.h.
//
// The search for a model directory (LocateModelName): the formatted name
// itself, then the name cut at each "_" from the right ("acme_5000_plus",
// "acme_5000", "acme"), then the same for "qx_" followed by the name (unless
// the name begins with "qx"), and finally "generic".
//
// LegacyModelTable translates the 16-bit model codes that older print-server
// cards report into model names.
#pragma once

#include <cstdint>
#include <functional>

#include "zam/ccstring.h"
#include "zam/result.h"

class CZAMModelFileSet;

namespace zam::model {

// One row of LegacyModelTable; the table ends with a row whose code is 0.
struct LegacyModelRow {
  uint16_t code;
  const char* name;
};
extern const LegacyModelRow LegacyModelTable[];

// The model name of the first row with code, or null when no row has it
// (code 0 included).
const char* LookupLegacyModel(unsigned long code);

// Whether the model file of a model directory name exists
// ("<name>\\<name>.zam" below the model root); false for an empty name.
using ModelDirectoryProbe = std::function<bool(const CCString& name)>;

// Searches the model directory for name (already formatted). Returns 1 and
// replaces name by the directory found, or 0 and leaves name alone when
// nothing (not even "generic") exists.
int LocateModelName(CCString& name, const ModelDirectoryProbe& exists);

// The file names every chain falls back on.
inline constexpr const char* kGenericFile = "generic\\generic.zam";
inline constexpr const char* kGenericSnmpPrinterFile =
    "generic_snmp_printer\\generic_snmp_printer.zam";
inline constexpr const char* kUnknownFile = "unknown\\unknown.zam";

// LocateModelName below the set's root; on success the set's file list is
// emptied. 0 for an empty root.
int LocateModelDirectory(CZAMModelFileSet& files, CCString& name);

}  // namespace zam::model
