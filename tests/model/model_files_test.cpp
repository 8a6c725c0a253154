// Look-ups over a model-file list, the 1022-character limit, the path cache
// and the purge, on small trees written into a scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/hooks.h"
#include "model/model_files.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

class ModelFilesTest : public ::testing::Test {
 protected:
  // Each test writes its tree into its own scratch directory, with root_ ending in a separator for
  // the set.
  void SetUp() override {
    dir_ = zamtest::ScratchDir("modelfiles");
    root_ = dir_ + "/";
  }
  // Purging the path cache stops the next test's tree from being answered with this one's paths.
  void TearDown() override { zam::model::PurgeModelPathCache(); }

  void Write(const std::string& relative, const std::string& text) {
    fs::path p = fs::path(dir_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // A set over the given relative names.
  std::unique_ptr<CZAMModelFileSet> Set(std::initializer_list<const char*> files) {
    // File names are relative to root_ and use backslashes, as the model lists store them.
    auto set = std::make_unique<CZAMModelFileSet>(root_.c_str());
    for (const char* f : files) set->AddFile(f);
    return set;
  }

  std::string dir_, root_;
};

TEST_F(ModelFilesTest, FindEntryWalksTheListInOrder) {
  Write("a/a.zam",
        "[objects]\nShared=from a\nEmptyInA=\nOnlyA=a only\n[Set Objects]\nName=set a\n");
  Write("b/b.zam", "[objects]\nShared=from b\nEmptyInA=from b\nOnlyB=b only\n");
  auto set = Set({"a\\a.zam", "b\\b.zam"});

  struct Case {
    const char* section;
    const char* key;
    const char* defaultText;
    ZAMResult result;
    const char* text;
    int position;
  } cases[] = {
      {"objects", "Shared", nullptr, ZAM_OK, "from a", 0},
      {"objects", "EmptyInA", nullptr, ZAM_OK, "from b", 1},  // empty value: next file
      {"objects", "OnlyB", nullptr, ZAM_OK, "b only", 1},
      {"OBJECTS", "onlya", nullptr, ZAM_OK, "a only", 0},      // names without case
      {"set objects", "NAME", nullptr, ZAM_OK, "set a", 0},
      {"objects", "Missing", "ZAM_UNDEF", ZAM_ERR_NO_ENTRY, "ZAM_UNDEF", 0},
      {"objects", "Missing", nullptr, ZAM_ERR_NO_ENTRY, "", 0},
      {"nosection", "Shared", "d", ZAM_ERR_NO_ENTRY, "d", 0},
  };
  // Walking every time, then twice with remembered answers (the second round
  // answers from memory).
  for (int round = 0; round < 3; ++round) {
    // Round 0 reads the files every time, round 1 fills the remembered answers, and round 2
    // answers from them. The same expectations must hold in all three, including misses, defaults
    // and the answering position.
    set->SetRememberAnswers(round > 0);
    for (const Case& c : cases) {
      // Starting from "stale" shows that a miss overwrites the text too, with the default or with
      // "".
      CCString text("stale");
      EXPECT_EQ(set->FindEntry(text, c.section, c.key, c.defaultText), c.result) << c.key;
      EXPECT_STREQ(text.c_str(), c.text) << c.key;
      EXPECT_EQ(set->GetAnsweringPosition(), c.position) << c.key;
    }
  }

  CCString source;
  // Reports the relative name of the file that answered. On a miss the text becomes "" and the
  // result is ZAM_ERR_NO_ENTRY.
  EXPECT_EQ(set->FindEntrySource(source, "objects", "EmptyInA"), ZAM_OK);
  EXPECT_STREQ(source.c_str(), "b\\b.zam");
  EXPECT_EQ(set->FindEntrySource(source, "objects", "Missing"), ZAM_ERR_NO_ENTRY);
  EXPECT_STREQ(source.c_str(), "");
}

TEST_F(ModelFilesTest, EmptyListAnswersZeroWithTheDefault) {
  // Unlike a missing key in a non-empty list, which gives ZAM_ERR_NO_ENTRY, an empty list answers
  // ZAM_OK with the default and position 0.
  auto set = Set({});
  CCString text;
  EXPECT_EQ(set->FindEntry(text, "objects", "x", "dflt"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "dflt");
  EXPECT_EQ(set->GetAnsweringPosition(), 0);
}

TEST_F(ModelFilesTest, MissingFileReadsAsEmpty) {
  Write("b/b.zam", "[objects]\nX=1\n");
  // A file that does not exist is passed over like one without the entry, so the second file
  // answers at position 1.
  auto set = Set({"nosuch\\nosuch.zam", "b\\b.zam"});
  CCString text;
  EXPECT_EQ(set->FindEntry(text, "objects", "X"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "1");
  EXPECT_EQ(set->GetAnsweringPosition(), 1);
}

TEST_F(ModelFilesTest, ValuesAreReadThroughA1024ByteBuffer) {
  const std::string v1022(1022, 'x'), v1023(1023, 'y'), v3000(3000, 'z');
  Write("a/a.zam", "[objects]\nV1022=" + v1022 + "\nV1023=" + v1023 + "\nV3000=" + v3000 +
                       "\n");
  Write("b/b.zam", "[objects]\nV1023=short\n");
  auto set = Set({"a\\a.zam", "b\\b.zam"});
  CCString text;
  EXPECT_EQ(set->FindEntry(text, "objects", "V1022"), ZAM_OK);
  // 1022 characters fit the buffer with room to spare and come back whole.
  EXPECT_EQ(text.str(), v1022);
  // A value that fills the buffer is cut and counts as found: the first
  // non-empty text wins with 0, the later file's short value is not read.
  EXPECT_EQ(set->FindEntry(text, "objects", "V1023"), ZAM_OK);
  EXPECT_EQ(text.str(), v1023);
  EXPECT_EQ(set->GetAnsweringPosition(), 0);
  EXPECT_EQ(set->FindEntry(text, "objects", "V3000"), ZAM_OK);
  EXPECT_EQ(text.str(), v3000.substr(0, 1023));
  // The same again from the remembered answers.
  EXPECT_EQ(set->FindEntry(text, "objects", "V3000"), ZAM_OK);
  EXPECT_EQ(text.str(), v3000.substr(0, 1023));
  CCString source;
  EXPECT_EQ(set->FindEntrySource(source, "objects", "V3000"), ZAM_OK);
  EXPECT_STREQ(source.c_str(), "a\\a.zam");

  // ReadEntry on a file path gives the same codes.
  CCString path;
  // Builds the full path from the root and the relative name, and ReadEntry then reads that one
  // file.
  zam::model::ResolveModelPath(path, root_.c_str(), "a\\a.zam");
  EXPECT_EQ(set->ReadEntry(text, "objects", "V1022", nullptr, path), ZAM_OK);
  // Reading a single file reports overflow as ZAM_ERR_VALUE_TOO_LONG, while still returning the
  // 1023 characters that fit. FindEntry counts the same text as found.
  EXPECT_EQ(set->ReadEntry(text, "objects", "V3000", nullptr, path), ZAM_ERR_VALUE_TOO_LONG);
  EXPECT_EQ(text.GetLength(), 1023);
  EXPECT_EQ(set->ReadEntry(text, "objects", "none", nullptr, path), ZAM_ERR_NO_ENTRY);
  EXPECT_STREQ(text.c_str(), "");
  // A default turns a missing key into ZAM_OK, with the default as the text.
  EXPECT_EQ(set->ReadEntry(text, "objects", "none", "ZAM_FALSE", path), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "ZAM_FALSE");

  // ReadEntryFromFile: 0 for any non-empty text, the read's code otherwise.
  EXPECT_EQ(set->ReadEntryFromFile(text, "objects", "V3000", "a\\a.zam"), ZAM_OK);
  EXPECT_EQ(text.GetLength(), 1023);
  EXPECT_EQ(set->ReadEntryFromFile(text, "objects", "none", "a\\a.zam"), ZAM_ERR_NO_ENTRY);
}

TEST_F(ModelFilesTest, CollectAndListGoThroughEveryFile) {
  Write("a/a.zam", "[objects]\nX=ax\nY=\n[plorder]\nplorder00=1\n");
  Write("b/b.zam", "[objects]\nx=bx\nZ=bz\n");
  auto set = Set({"a\\a.zam", "b\\b.zam"});

  CCStringList texts;
  texts.AddTail("old");
  // Replaces the list's contents, so "old" is gone. Key names match without case, so b's "x" is
  // collected with a's "X".
  EXPECT_EQ(set->CollectEntries(texts, "objects", "X"), ZAM_OK);
  ASSERT_EQ(texts.Length(), 2);
  EXPECT_STREQ(texts.Get(0)->c_str(), "ax");
  EXPECT_STREQ(texts.Get(1)->c_str(), "bx");
  EXPECT_EQ(set->CollectEntries(texts, "objects", "Y"), ZAM_OK);
  // Empty values are skipped, so a key whose only value is empty leaves the list empty yet returns
  // ZAM_OK.
  EXPECT_EQ(texts.Length(), 0);

  CCStringList keys;
  EXPECT_EQ(set->ListSectionKeys(keys, "objects"), ZAM_OK);
  std::string joined;
  for (int i = 0; i < keys.Length(); ++i) joined += keys.Get(i)->str() + ",";
  EXPECT_EQ(joined, "X,Y,x,Z,");  // per file, in file order; repeats kept

  CCString text;
  // Sets the answering position to 1, so the next check can show that a failed key listing resets
  // it to 0.
  set->FindEntry(text, "objects", "Z");
  ASSERT_EQ(set->GetAnsweringPosition(), 1);
  CCStringList none;
  EXPECT_EQ(set->ListSectionKeys(none, "no such section"), ZAM_ERR_NOT_FOUND);
  EXPECT_EQ(set->GetAnsweringPosition(), 0);
}

TEST_F(ModelFilesTest, EditedFileIsReadAnewOnlyAfterThePurge) {
  Write("a/a.zam", "[objects]\nStatus=old\n");
  auto set = Set({"a\\a.zam"});
  CCString text;
  ASSERT_EQ(set->FindEntry(text, "objects", "Status"), ZAM_OK);
  ASSERT_STREQ(text.c_str(), "old");

  Write("a/a.zam", "[objects]\nStatus=new\nAdded=yes\n");
  // The second set sees the old text too, so file contents are shared across sets over the same
  // path, not held per set.
  auto other = Set({"a\\a.zam"});  // a second device of the same model
  EXPECT_EQ(set->FindEntry(text, "objects", "Status"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "old");
  EXPECT_EQ(other->FindEntry(text, "objects", "Added"), ZAM_ERR_NO_ENTRY);

  // Clears the path cache along with the shared contents, and both sets then read the edited file.
  zam::hooks::PurgeModelFileCaches();  // the purge of CZAM::PurgeCachedZAMFiles
  EXPECT_EQ(zam::model::ModelPathCacheSize(), 0u);
  EXPECT_EQ(set->FindEntry(text, "objects", "Status"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "new");
  EXPECT_EQ(other->FindEntry(text, "objects", "Added"), ZAM_OK);
}

TEST_F(ModelFilesTest, ChangingTheListForgetsEarlierAnswers) {
  Write("a/a.zam", "[objects]\nX=a\n");
  Write("b/b.zam", "[objects]\nX=b\n");
  auto set = Set({"a\\a.zam"});
  CCString text;
  set->FindEntry(text, "objects", "X");
  EXPECT_STREQ(text.c_str(), "a");
  CCStringList list;
  list.AddTail("b\\b.zam");
  // Replacing the list drops remembered answers, so X now comes from b.
  set->SetFileList(list);
  set->FindEntry(text, "objects", "X");
  EXPECT_STREQ(text.c_str(), "b");
  set->ClearFileList();
  // A cleared list behaves like an empty one, answering ZAM_OK with the default.
  EXPECT_EQ(set->FindEntry(text, "objects", "X", "none"), ZAM_OK);
  EXPECT_STREQ(text.c_str(), "none");
}

TEST_F(ModelFilesTest, PathsAreCachedPerRootAndCut) {
  CCString path;
  EXPECT_EQ(zam::model::ResolveModelFile(path, "r1\\", "m", ".zam"), ZAM_OK);
  // Builds root + name + "\\" + name + extension, "r1\\" + "m" giving "r1\\m\\m.zam".
  EXPECT_STREQ(path.c_str(), "r1\\m\\m.zam");
  // Another root or another extension is another entry, never the first path.
  zam::model::ResolveModelFile(path, "r2\\", "m", ".zam");
  EXPECT_STREQ(path.c_str(), "r2\\m\\m.zam");
  zam::model::ResolveModelFile(path, "r1\\", "m", ".zap");
  EXPECT_STREQ(path.c_str(), "r1\\m\\m.zap");
  zam::model::ResolveModelPath(path, "r1\\", "m\\m.zam");
  EXPECT_STREQ(path.c_str(), "r1\\m\\m.zam");

  const std::string longName(300, 'n');
  zam::model::ResolveModelPath(path, "r\\", longName.c_str());
  // A 300-character name gives a path cut to 259 characters.
  EXPECT_EQ(path.GetLength(), 259);

  Write("present/present.zam", "[objects]\n");
  // True only when <root><name>/<name>.zam exists. An empty or null name is false.
  EXPECT_TRUE(zam::model::ModelFileExistsBelow(root_.c_str(), "present"));
  EXPECT_FALSE(zam::model::ModelFileExistsBelow(root_.c_str(), "absent"));
  EXPECT_FALSE(zam::model::ModelFileExistsBelow(root_.c_str(), ""));
  EXPECT_FALSE(zam::model::ModelFileExistsBelow(root_.c_str(), nullptr));
}

}  // namespace
