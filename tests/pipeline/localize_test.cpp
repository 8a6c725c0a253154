// Localisation look-ups over a small tree of localisation files, the path
// cache and its purge, and number formatting.
#include "model/localize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/platform/common/stringlist.h"
#include "frame/globals.h"
#include "support/paths.h"
#include "zam/value.h"

namespace {

using zam::model::FindLocalizedEntryIn;
using zam::model::FormatNumberText;
using zam::model::LocalizedNumberSeparators;
using zam::model::LookupLocalizedText;

// Opens in binary mode with truncation, so a rewrite in a later step fully replaces the earlier
// text and the "\n" line ends stay exactly as given.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A model root with two families: "fam" (German and English texts) and
// "generic" (English only). The file list is the chain fam -> generic.
class LocalizeTest : public ::testing::Test {
 protected:
  // Each test gets a fresh tree. In files_ the index of a file is what FindLocalizedEntryIn
  // reports as the answering file: 0 is fam, 1 is generic.
  void SetUp() override {
    dir_ = zamtest::ScratchDir("localize");
    std::filesystem::create_directories(dir_ + "/fam");
    std::filesystem::create_directories(dir_ + "/generic");
    // EMPTY_DE has an empty value here but a text in fam_en.loc. The separators are quoted, and
    // only German defines them at this point.
    WriteFile(dir_ + "/fam/fam_de.loc",
              "[language]\nREADY=Bereit\nEMPTY_DE=\nCOMMA_FOR_NUMBERS=\".\"\n"
              "DECIMAL_FOR_NUMBERS=\",\"\n");
    WriteFile(dir_ + "/fam/fam_en.loc",
              "[language]\nREADY=Ready\nONLY_EN=English only\nEMPTY_DE=Empty in German\n");
    WriteFile(dir_ + "/generic/generic_en.loc",
              "[language]\nGEN=Generic\nREADY=Generic ready\n");
    WriteFile(dir_ + "/generic/generic_de.loc", "[language]\nGEN=Allgemein\n");
    // The root and the list entries use backslashes while the files were written with "/". The
    // look-ups below are still expected to find them.
    root_ = dir_ + "\\";
    files_.AddTail("fam\\fam.zam");
    files_.AddTail("generic\\generic.zam");
  }
  // The cache outlives a test, so purging here keeps copies read in one test from answering in the
  // next.
  void TearDown() override { zam::model::PurgeLocalePathCache(); }

  std::string dir_;
  std::string root_;
  CCStringList files_;
};

// answering is the index in files_ of the file that gave the text. For example, GEN in German is
// missing from fam_de.loc, so generic_de.loc answers with index 1. When no file answers, the
// result is ZAM_ERR_NO_ENTRY, the default text is returned, and answering is 0.
TEST_F(LocalizeTest, FirstFileOfTheChainWithTheKeyAnswers) {
  struct Case {
    const char* key;
    const char* language;
    ZAMResult result;
    const char* text;
    int answering;
  } cases[] = {
      {"READY", "de", ZAM_OK, "Bereit", 0},
      {"GEN", "de", ZAM_OK, "Allgemein", 1},
      {"READY", "en", ZAM_OK, "Ready", 0},
      {"READY", nullptr, ZAM_OK, "Ready", 0},  // no language means English
      // An empty value does not answer; the next file is asked.
      {"EMPTY_DE", "de", ZAM_ERR_NO_ENTRY, "fallback", 0},
      {"MISSING", "de", ZAM_ERR_NO_ENTRY, "fallback", 0},
      {"READY", "fr", ZAM_ERR_NO_ENTRY, "fallback", 0},  // no French files
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + (c.language ? c.language : "null"));
    CCString text;
    // Starts at -1 so that each case shows the function wrote the index, including the 0 it
    // reports on failure.
    int answering = -1;
    EXPECT_EQ(c.result, FindLocalizedEntryIn(files_, root_.c_str(), &answering, text, "language",
                                             c.key, c.language, "fallback"));
    EXPECT_EQ(std::string(c.text), text.str());
    EXPECT_EQ(c.answering, answering);
  }
}

// With no files, the call still succeeds: the null default becomes "", and both the old text and
// the old index are overwritten.
TEST_F(LocalizeTest, EmptyListGivesTheDefaultAndZero) {
  CCStringList none;
  CCString text("old");
  int answering = 7;
  EXPECT_EQ(ZAM_OK, FindLocalizedEntryIn(none, root_.c_str(), &answering, text, "language",
                                         "READY", "de", nullptr));
  EXPECT_EQ("", text.str());
  EXPECT_EQ(0, answering);
}

// The order is the language's chain, then the English chain, then the key itself. For example,
// EMPTY_DE in German is empty in fam_de.loc, so the English "Empty in German" answers.
// "../fam/fam" contains "/", so no German file name is formed and English answers.
TEST_F(LocalizeTest, LookupFallsBackToEnglishThenToTheKey) {
  struct Case {
    const char* key;
    const char* language;
    const char* answer;
  } cases[] = {
      {"READY", "de", "Bereit"},
      {"ONLY_EN", "de", "English only"},
      {"EMPTY_DE", "de", "Empty in German"},
      {"NOWHERE", "de", "NOWHERE"},
      {"READY", "fr", "Ready"},
      {"READY", nullptr, "Ready"},
      {"NOWHERE", nullptr, "NOWHERE"},
      // The language code is taken as given: "DE" names other files.
      {"READY", "DE", "Ready"},
      // A language naming a directory never leaves the model tree.
      {"READY", "../fam/fam", "Ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + (c.language ? c.language : "null"));
    EXPECT_EQ(std::string(c.answer),
              LookupLocalizedText(files_, root_.c_str(), c.key, c.language).str());
  }
}

// Unlike text look-ups, separators come only from the requested language; a language without files
// gets "." for both.
TEST_F(LocalizeTest, SeparatorsComeFromTheLanguageWithoutEnglishFallback) {
  char thousands = 0, decimal = 0;
  LocalizedNumberSeparators(files_, root_.c_str(), "de", &thousands, &decimal);
  EXPECT_EQ('.', thousands);
  EXPECT_EQ(',', decimal);

  WriteFile(dir_ + "/fam/fam_en.loc",
            "[language]\nCOMMA_FOR_NUMBERS=\",\"\nDECIMAL_FOR_NUMBERS=\" \"\n");
  // Needed so the rewritten fam_en.loc is read instead of a cached copy.
  zam::model::PurgeLocalePathCache();
  LocalizedNumberSeparators(files_, root_.c_str(), "fr", &thousands, &decimal);
  EXPECT_EQ('.', thousands) << "French has no file: the defaults, not English";
  EXPECT_EQ('.', decimal);
  LocalizedNumberSeparators(files_, root_.c_str(), "en", &thousands, &decimal);
  EXPECT_EQ(',', thousands);
  EXPECT_EQ(' ', decimal);
}

// fam_xx.loc is written in this test only and holds a bare apostrophe with no quotes.
TEST_F(LocalizeTest, OneCharacterSeparatorWithoutQuotesIsTakenAsItStands) {
  WriteFile(dir_ + "/fam/fam_xx.loc", "[language]\nCOMMA_FOR_NUMBERS='\n");
  char thousands = 0, decimal = 0;
  LocalizedNumberSeparators(files_, root_.c_str(), "xx", &thousands, &decimal);
  EXPECT_EQ('\'', thousands);
  // The value 1000 becomes "1" plus one group of three, joined by the apostrophe.
  EXPECT_EQ("1'000", FormatNumberText("1000", thousands, decimal).str());
}

TEST_F(LocalizeTest, EditedFileIsReadAnewOnlyAfterThePurge) {
  EXPECT_EQ("Bereit", LookupLocalizedText(files_, root_.c_str(), "READY", "de").str());
  // A successful look-up leaves at least one kept path in the cache.
  EXPECT_GT(zam::model::LocalePathCacheSize(), 0u);
  WriteFile(dir_ + "/fam/fam_de.loc", "[language]\nREADY=Fertig\n");
  EXPECT_EQ("Bereit", LookupLocalizedText(files_, root_.c_str(), "READY", "de").str())
      << "the kept copy answers until the purge";
  zam::model::PurgeLocalePathCache();
  EXPECT_EQ(0u, zam::model::LocalePathCacheSize());
  EXPECT_EQ("Fertig", LookupLocalizedText(files_, root_.c_str(), "READY", "de").str());
}

// The result is always turned into a string. Texts are looked up with the same fallbacks as
// LookupLocalizedText, and numbers are formatted with the language's separators. For example, the
// float 1234.5 has the text "1234.500000", which becomes "1.234,500000" in German.
TEST_F(LocalizeTest, LocalizeLooksUpEveryTextAndFormatsNumbers) {
  struct Case {
    CZAMValue value;
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {CZAMValue("$READY", ZAM_TYPE_TOKEN_STRING), "de", "Bereit"},
      {CZAMValue("$READY", ZAM_TYPE_STRING), "de", "Bereit"},
      // Without "$" the text is looked up all the same.
      {CZAMValue("READY", ZAM_TYPE_STRING), "de", "Bereit"},
      {CZAMValue("ONLY_EN", ZAM_TYPE_STRING), "de", "English only"},
      {CZAMValue("$NOWHERE", ZAM_TYPE_STRING), "de", "NOWHERE"},
      {CZAMValue(1234567L), "de", "1.234.567"},
      {CZAMValue(-1234L), "en", "-1.234"},  // English gives no separators here
      {CZAMValue(1234.5f), "de", "1.234,500000"},
      {CZAMValue(true), "de", "ZAM_TRUE"},  // a boolean is looked up by its text
  };
  for (const Case& c : cases) {
    // The cases are const, so each conversion works on a copy.
    CZAMValue value(c.value);
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ZAM_OK, zam::model::LocalizeValue(files_, root_.c_str(), value, c.language));
    EXPECT_EQ(ZAM_TYPE_STRING, value.GetValueType());
    CCString text;
    ASSERT_EQ(ZAM_OK, value.GetString(text));
    EXPECT_EQ(std::string(c.text), text.str());
  }
}

// Only the value's text is formatted; nothing is looked up. "$READY" has six characters, so it
// splits into "$RE" and "ADY".
TEST_F(LocalizeTest, LocalizeNumberWritesAnyValueAsANumber) {
  struct Case {
    CZAMValue value;
    const char* text;
  };
  const Case cases[] = {
      {CZAMValue(1000L), "1.000"},
      {CZAMValue("-1234.5", ZAM_TYPE_STRING), "-1.234,5"},
      {CZAMValue("$READY", ZAM_TYPE_STRING), "$RE.ADY"},  // never looked up
  };
  for (const Case& c : cases) {
    CZAMValue value(c.value);
    SCOPED_TRACE(c.text);
    ASSERT_EQ(ZAM_OK, zam::model::LocalizeNumberValue(files_, root_.c_str(), value, "de"));
    CCString text;
    ASSERT_EQ(ZAM_OK, value.GetString(text));
    EXPECT_EQ(std::string(c.text), text.str());
  }
}

TEST_F(LocalizeTest, ValueWithoutTextKeepsItsConversionError) {
  // A value made while the library shuts down is invalid and has no text.
  zam::frame::g_shuttingDown = true;
  // The flag is cleared right after construction, so only this one value is made invalid.
  CZAMValue invalid(5L);
  zam::frame::g_shuttingDown = false;
  ASSERT_FALSE(invalid.isValidState());
  EXPECT_EQ(ZAM_ERR_INVALID_STATE,
            zam::model::LocalizeNumberValue(files_, root_.c_str(), invalid, "de"));
  EXPECT_EQ(ZAM_ERR_INVALID_STATE, zam::model::LocalizeValue(files_, root_.c_str(), invalid, "de"));
  CCString out("kept");
  EXPECT_EQ(ZAM_ERR_INVALID_STATE,
            zam::model::FormatNumberValue(files_, root_.c_str(), invalid, "de", out));
  // On failure, the output string is left as it was.
  EXPECT_EQ("kept", out.str());
}

// The entry name is cut at its first dot and "_<language>.loc" is appended; a null language means
// "en". A leading dot, as in ".hidden", is not cut off. A language containing "/" or "\" yields an
// empty name.
TEST(LocaleFileName, EntryCutAtItsFirstDotThenLanguage) {
  using zam::model::LocaleFileName;
  EXPECT_EQ("generic\\generic_de.loc", LocaleFileName("generic\\generic.zam", "de").str());
  EXPECT_EQ("a\\addon_en.loc", LocaleFileName("a\\addon.zac", nullptr).str());
  EXPECT_EQ(".hidden_de.loc", LocaleFileName(".hidden", "de").str());
  EXPECT_EQ("", LocaleFileName("a\\a.zam", "x/y").str());
  EXPECT_EQ("", LocaleFileName("a\\a.zam", "x\\y").str());
}

// Only the part before the first "." is grouped, by threes counted from the right. The first "."
// becomes the decimal separator only when something follows it. For example, "-1234.5" with ','
// for both gives "-1,234,5". The text is not checked to be numeric.
TEST(FormatNumberText, SeparatorsInsertedByGroupsOfThree) {
  struct Case {
    const char* text;
    char thousands;
    char decimal;
    const char* out;
  } cases[] = {
      {"1234567", '.', '.', "1.234.567"},
      {"-1234.5", ',', ',', "-1,234,5"},
      {"-1234.5", '.', '.', "-1.234.5"},
      {"123", ',', '.', "123"},
      {"1000", ' ', ',', "1 000"},
      {"100000", ',', '.', "100,000"},
      {"12", ',', '.', "12"},
      {"0", ',', '.', "0"},
      {"", ',', '.', ""},
      {"--1234", ',', '.', "--1,234"},
      {"1234.", ',', ';', "1,234"},          // nothing after the "." : no fraction
      {".5", ',', ';', ";5"},                // empty integer part
      {"1234.500000", ',', '.', "1,234.500000"},  // a float's text
      {"1.2.3", ',', ';', "1;2.3"},          // split at the first "." only
      {"ZAM_TRUE", ',', '.', "ZA,M_T,RUE"},  // any text is grouped as it stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::string(c.out), FormatNumberText(c.text, c.thousands, c.decimal).str());
  }
}

}  // namespace
