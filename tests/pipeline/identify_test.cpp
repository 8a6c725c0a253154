// The model-directory search and the legacy model-code table.
#include "model/identify.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using zam::model::LegacyModelTable;
using zam::model::LocateModelName;
using zam::model::LookupLegacyModel;

TEST(LegacyModelTable, FormAndFirstRowWins) {
  int rows = 0;
  std::set<unsigned> distinct;
  unsigned low = 0xFFFF, high = 0;
  const zam::model::LegacyModelRow* row = LegacyModelTable;
  for (; row->code != 0; ++row) {
    ++rows;
    distinct.insert(row->code);
    low = std::min<unsigned>(low, row->code);
    high = std::max<unsigned>(high, row->code);
    ASSERT_NE(nullptr, row->name);
    EXPECT_NE('\0', row->name[0]);
  }
  EXPECT_EQ(77, rows + 1) << "76 model rows and the end row";
  EXPECT_EQ(56u, distinct.size());
  EXPECT_EQ(1u, low);
  EXPECT_EQ(11004u, high);

  // Every code answers with the name of its first row, and a repeated code
  // never answers with a later row.
  int repeats = 0;
  for (const auto* r = LegacyModelTable; r->code != 0; ++r) {
    const char* first = nullptr;
    for (const auto* s = LegacyModelTable; s != r; ++s) {
      if (s->code == r->code) {
        first = s->name;
        break;
      }
    }
    if (first) ++repeats;
    EXPECT_STREQ(first ? first : r->name, LookupLegacyModel(r->code)) << r->code;
  }
  EXPECT_EQ(20, repeats);
}

TEST(LegacyModelTable, UnknownCodesGiveNull) {
  for (unsigned long code : {0ul, 2ul, 11005ul, 65535ul, 65536ul + 1ul}) {
    bool inTable = false;
    for (const auto* r = LegacyModelTable; r->code != 0; ++r) inTable |= r->code == code;
    if (!inTable) {
      EXPECT_EQ(nullptr, LookupLegacyModel(code)) << code;
    }
  }
  EXPECT_EQ(nullptr, LookupLegacyModel(0));
}

struct LocateCase {
  const char* name;               // formatted model name
  std::set<std::string> present;  // model directories below the root
  int found;
  const char* located;
};

TEST(LocateModelName, CutsPrefixesAndGeneric) {
  const LocateCase cases[] = {
      {"acme_5000_plus", {"acme_5000", "generic"}, 1, "acme_5000"},
      {"acme_5000_plus", {"acme_5000_plus", "acme_5000", "generic"}, 1, "acme_5000_plus"},
      {"acme_5000_plus", {"acme", "generic"}, 1, "acme"},
      {"acme_5000_plus", {"generic"}, 1, "generic"},
      {"acme_5000_plus", {}, 0, "acme_5000_plus"},
      // No directory for the name itself: "qx_" before it, cut the same way.
      {"rx9", {"qx_rx9", "generic"}, 1, "qx_rx9"},
      {"rx9_duo", {"qx_rx9", "generic"}, 1, "qx_rx9"},
      {"rx9_duo", {"rx9", "qx_rx9_duo"}, 1, "rx9"},  // the name itself first
      // A name that already begins with "qx" gets no second prefix.
      {"qx_rx9", {"qx_qx_rx9", "generic"}, 1, "generic"},
      {"QXrx9", {"qx_qxrx9", "generic"}, 1, "generic"},
      // The prefixed name cut down to "qx" alone is a directory too.
      {"zz_top", {"qx", "generic"}, 1, "qx"},
      // Nothing found and no "generic": not found, even with the prefix.
      {"rx9", {"unknown"}, 0, "rx9"},
      {"unknown", {"unknown", "generic"}, 1, "unknown"},
      {"", {"generic"}, 1, "generic"},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    auto probe = [&](const CCString& n) {
      asked.push_back(n.str());
      return !n.IsEmpty() && c.present.count(n.str()) > 0;
    };
    CCString name(c.name);
    EXPECT_EQ(c.found, LocateModelName(name, probe));
    EXPECT_EQ(std::string(c.located), name.str());
    for (const std::string& a : asked) EXPECT_FALSE(a.empty()) << "an empty name is never probed";
  }
}

}  // namespace
