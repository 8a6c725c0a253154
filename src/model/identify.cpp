// The search for a model directory and the legacy model-code table.
#include "model/identify.h"

#include "model/model_files.h"
#include "zam/library.h"

namespace zam::model {

// Model codes of older print-server cards. Where a code appears twice the
// first row wins; the later rows are kept as the cards' firmware lists them.
const LegacyModelRow LegacyModelTable[] = {
    {3624, "Veltra Photo 7468"},
    {1598, "Tamrin Color 2286"},
    {9360, "Tamrin Color 2620"},
    {6869, "Brisavik Laser 3183"},
    {9266, "Corvale Ink 1658"},
    {3945, "Corvale Ink 715"},
    {5056, "Ostrand Jet 8492"},
    {8781, "Brisavik Laser 2353"},
    {8860, "Veltra Photo 8120"},
    {11004, "Veltra Photo 5128"},
    {9553, "Corvale Ink 3971"},
    {1146, "Lumatek LP 8122"},
    {9530, "Veltra Photo 3810"},
    {8315, "Lumatek LP 3295"},
    {2030, "Lumatek LP 5310"},
    {6957, "Corvale Ink 6641"},
    {6501, "Lumatek LP 607"},
    {6853, "Corvale Ink 3071"},
    {1544, "Kelvane Office 1908"},
    {1015, "Veltra Photo 7205"},
    {9530, "Ostrand Jet 5090"},
    {793, "Tamrin Color 3509"},
    {970, "Quillon Mono 6890"},
    {616, "Corvale Ink 4412"},
    {5056, "Veltra Photo 2928"},
    {10281, "Ostrand Jet 9067"},
    {10334, "Kelvane Office 438"},
    {9030, "Lumatek LP 310"},
    {1488, "Ostrand Jet 1516"},
    {1690, "Quillon Mono 2930"},
    {1, "Lumatek LP 107"},
    {9457, "Quillon Mono 3299"},
    {3659, "Lumatek LP 7713"},
    {2365, "Brisavik Laser 7655"},
    {5307, "Kelvane Office 1249"},
    {2473, "Ostrand Jet 8411"},
    {793, "Ostrand Jet 5651"},
    {9122, "Corvale Ink 954"},
    {6103, "Quillon Mono 6821"},
    {2183, "Corvale Ink 6381"},
    {952, "Tamrin Color 6764"},
    {10666, "Quillon Mono 2762"},
    {5993, "Tamrin Color 6051"},
    {8315, "Tamrin Color 4305"},
    {814, "Veltra Photo 3782"},
    {1488, "Veltra Photo 5544"},
    {3519, "Quillon Mono 6733"},
    {9355, "Kelvane Office 2585"},
    {8860, "Lumatek LP 3380"},
    {2963, "Kelvane Office 2841"},
    {9595, "Brisavik Laser 4265"},
    {5993, "Tamrin Color 1109"},
    {6957, "Ostrand Jet 3799"},
    {1598, "Ostrand Jet 6974"},
    {814, "Kelvane Office 5798"},
    {9181, "Brisavik Laser 1367"},
    {765, "Brisavik Laser 5455"},
    {4746, "Brisavik Laser 6322"},
    {6470, "Veltra Photo 390"},
    {7106, "Brisavik Laser 1578"},
    {2473, "Corvale Ink 4349"},
    {3624, "Quillon Mono 5312"},
    {9550, "Lumatek LP 3950"},
    {3080, "Tamrin Color 3660"},
    {10469, "Tamrin Color 1383"},
    {6869, "Kelvane Office 5497"},
    {1931, "Veltra Photo 4617"},
    {1188, "Corvale Ink 8416"},
    {7106, "Kelvane Office 4842"},
    {9360, "Kelvane Office 2880"},
    {9266, "Ostrand Jet 1962"},
    {6470, "Quillon Mono 310"},
    {2963, "Brisavik Laser 3719"},
    {8781, "Quillon Mono 7567"},
    {1931, "Kelvane Office 4303"},
    {1410, "Brisavik Laser 970"},
    {0, nullptr},
};

// A linear walk from the first row, so for a code listed in two rows the earlier row's name is
// returned. The comparison widens the 16-bit row code, so a code above 65535 matches no row and
// gives null.
const char* LookupLegacyModel(unsigned long code) {
  // The walk stops at the terminating row before comparing it. No data row has code 0, so a lookup
  // of 0 always returns null.
  for (const LegacyModelRow* row = LegacyModelTable; row->code != 0; ++row) {
    if (row->code == code) return row->name;
  }
  return nullptr;
}

namespace {

// The name cut at its last "_" while no model file exists for it; empty when
// every cut failed.
CCString CutUntilFound(const CCString& name, const ModelDirectoryProbe& exists) {
  // Example: for "acme_5000_plus" the probe is asked about "acme_5000_plus", then "acme_5000",
  // then "acme". The first one that exists is returned. The probe is never called with an empty
  // name.
  CCString candidate = name;
  while (!candidate.IsEmpty() && !exists(candidate)) {
    int cut = candidate.ReverseFind('_');
    // A candidate with no "_" left and no file ends the search with an empty result rather than
    // looping on the same text.
    if (cut < 0) {
      candidate.Empty();
    } else {
      candidate = candidate.Left(cut);
    }
  }
  return candidate;
}

// Tries the name and its cuts first. Only then, when allowed, does it try "qx_" plus the name,
// then fall back to "generic". name is written only on success.
int Locate(CCString& name, const ModelDirectoryProbe& exists, bool allowPrefix) {
  CCString candidate = CutUntilFound(name, exists);
  // A name whose first two characters compare equal to "qx" is not prefixed again, so "qx_..."
  // never becomes "qx_qx_...".
  if (candidate.IsEmpty() && allowPrefix && name.Left(2).ICompare("qx") != 0) {
    CCString prefixed = CCString("qx_") + name;
    // Formatting lower-cases the prefixed text, turns punctuation into "_" and collapses runs of
    // "_". The cuts of "qx_acme_5000" are then "qx_acme" and "qx", so a bare "qx" directory can
    // also answer.
    ZAMFormatDeviceFile(prefixed);
    // Only a directory that exists is taken: a prefixed name that matches
    // nothing must not stand in for a model directory.
    candidate = CutUntilFound(prefixed, exists);
  }
  // When "generic" is missing too, 0 is returned before the assignment below, leaving the caller's
  // name unchanged.
  if (candidate.IsEmpty()) {
    if (!exists("generic")) return 0;
    candidate = "generic";
  }
  name = candidate;
  return 1;
}

}  // namespace

int LocateModelName(CCString& name, const ModelDirectoryProbe& exists) {
  return Locate(name, exists, true);
}

// The root is copied once, and the probe lambda refers to that copy only for the duration of the
// search.
int LocateModelDirectory(CZAMModelFileSet& files, CCString& name) {
  CCString root = files.GetRoot();
  // An empty root returns 0 without probing any name.
  if (root.IsEmpty()) return 0;
  int found = LocateModelName(
      name, [&](const CCString& n) { return ModelFileExistsBelow(root.c_str(), n.c_str()); });
  // The set's file list is cleared only on success; a failed search keeps whatever list the set
  // held.
  if (found) files.ClearFileList();
  return found;
}

}  // namespace zam::model
