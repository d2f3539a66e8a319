/*
 * Tests the asset store from packing to start-up: file names and base64 text, the exact bytes of
 * the packed JSON, extraction, the digest check and the outcome of the whole step. The AssetStore
 * fixture packs small files into a temporary program folder; tests then damage the files or the
 * store and run the step through full_process. Results are judged by the returned outcome, the
 * captured log, the files on disk, the number of questions asked and the working directory. That
 * directory belongs to the process, so the fixture restores it and tests reset it before measuring
 * a move.
 */
#include "assets_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "text/digest.h"
#include "text/files.h"

namespace fs = std::filesystem;
using folio::AssetsUtil;
using Outcome = folio::AssetsUtil::Outcome;

namespace {

// Replaces the file if it exists. Binary mode keeps the bytes as given, and the temporary stream
// closes at the end of its statement, so the file is complete when this returns.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) { return folio::text::read_file(path); }

// A program folder in a fresh temporary folder, with a source folder of
// pictures packed into its store. Puts the working directory back afterwards.
class AssetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    // Packing does not create the store's folder; without it the write fails, as
    // PackingAnEmptyFolderAndItsFailures shows.
    fs::create_directories(root_ / "build");
  }
  void TearDown() override { fs::current_path(saved_cwd_); }

  // Packs `files` (name to bytes, one folder each so the order is fixed) into
  // the store, listing them in the given order.
  void make_store(const std::vector<std::pair<std::string, std::string>>& files) {
    // Each file goes one level deeper than the one before. kPictures becomes source/clock.png,
    // source/more/ex.png and source/more/more/about.ico, and the store lists them by file name
    // alone.
    fs::path dir = root_ / "source";
    for (const auto& [name, bytes] : files) {
      write(dir / name, bytes);
      dir /= "more";
    }
    folio::assets::pack(root_ / "source", root_ / "build" / "assets_info.json");
  }
  // ordered_json keeps the keys in their stored order, which the extraction log depends on. dump()
  // writes the compact form, so the packed layout is lost; tests that compare the store's bytes
  // must not go through here.
  void edit_store(const std::function<void(nlohmann::ordered_json&)>& change) {
    const fs::path store = root_ / "build" / "assets_info.json";
    auto json = nlohmann::ordered_json::parse(read(store));
    change(json);
    write(store, json.dump());
  }
  fs::path asset(const std::string& name) const { return root_ / "assets" / name; }
  // The start-up step, `answer` answering its question whether to extract
  // again; asked_ counts the questions.
  Outcome full_process(AssetsUtil& util, bool answer = false) {
    // asked_ is never reset within a test, so expected counts are running totals. With the default
    // answer an unexpected question declines and does not repair.
    return util.full_process([this, answer] {
      ++asked_;
      return answer;
    });
  }
  // Returns what fn prints to standard output. fn must not throw, because the capture is ended
  // only after it returns; calls expected to throw are therefore made outside this helper.
  std::string logged(const std::function<void()>& fn) {
    ::testing::internal::CaptureStdout();
    fn();
    return ::testing::internal::GetCapturedStdout();
  }

  folio::testing::TempDir dir_{"folio-assets"};
  // Needs dir_ to be constructed first, so the declaration order of these two matters.
  const fs::path root_ = dir_.path();
  fs::path saved_cwd_;
  int asked_ = 0;
};

// The explicit length of 10 keeps the zero byte inside the second value; a plain literal would end
// at "ex". The order is deliberately not alphabetical, so a sorted store would show up in the
// extraction log.
const std::vector<std::pair<std::string, std::string>> kPictures = {
    {"clock.png", "clock bytes"}, {"ex.png", std::string("ex\0\xff bytes", 10)}, {"about.ico", "about"}};

}  // namespace

// A name without an extension gets a trailing dot: README becomes "README.". Leading dots do not
// start an extension, so "..x" becomes "..x.", while ".a.b" has one and stays as it is. A dot in a
// folder's name has no influence.
TEST(AssetName, FormsNamesFromFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/clock.png", "clock.png"},     {"/a/logo.tar.gz", "logo.tar.gz"}, {"/a/README", "README."},
      {"/a/b.c/README", "README."},       {"/a/.hidden", ".hidden."},        {"/a/..x", "..x."},
      {"/a/file.", "file."},             {"/a/.a.b", ".a.b"},                {"/a/圖示.PNG", "圖示.PNG"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(folio::assets::asset_name(path), name) << path;
}

// Refused are the empty name, "." and "..", and names holding a slash, a backslash or a zero byte.
// Dots as such are fine, even "...", which is an ordinary file name.
TEST(AssetName, RefusesNamesThatLeaveTheAssetsFolder) {
  const std::pair<std::string, bool> cases[] = {
      {"clock.png", true}, {"README.", true},      {".hidden.", true},         {"", false},
      {".", false},        {"..", false},          {"../config.ini", false},   {"a/b.png", false},
      {"a\\b.png", false}, {"x..png", true},       {"a..b.png", true},         {"...", true},
      {"../", false},      {"a/..", false},        {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(folio::assets::is_safe_asset_name(name), safe) << name;
}

TEST(AssetCodecs, KnownVectorsAndBadBase64) {
  EXPECT_EQ(folio::text::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(folio::text::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // The last pair covers a zero byte and the end of the alphabet: 00 fb ff splits into the six-bit
  // values 0, 15, 47 and 63, which are written A, P, v and /.
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xfb\xff", 3), "APv/"}};
  for (const auto& [bytes, text] : pairs) {
    EXPECT_EQ(folio::assets::base64_encode(bytes), text);
    EXPECT_EQ(folio::assets::base64_decode(text), bytes);
  }
  // In turn: a length that is not a multiple of four, a single digit before the padding, a
  // character outside the alphabet, a space, and more data after the padding.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zm 9", "Zg==Zg=="}) {
    EXPECT_THROW(folio::assets::base64_decode(bad), std::invalid_argument) << bad;
  }
}

TEST_F(AssetStore, PackingWritesTheStoreLayout) {
  // One file per folder keeps the walk's order independent of the listing.
  write(root_ / "source" / "a.png", "first");
  // The same file name again, deeper down: its content replaces the first one's, but the entry
  // keeps its place at the top of the store.
  write(root_ / "source" / "s" / "a.png", "second");
  write(root_ / "source" / "s" / "t" / "README", "r");
  write(root_ / "source" / "s" / "t" / "u" / "圖.tar.gz", "");
  const std::string out = logged([&] { folio::assets::pack(root_ / "source", root_ / "build" / "assets_info.json"); });
  EXPECT_EQ(out, "[資源轉換器]所有資源已轉換成base64資料。\n");
  const std::string expected =
      "{\r\n"
      "    \"fileBase64\": {\r\n"
      "        \"a.png\": \"c2Vjb25k\",\r\n"
      "        \"README.\": \"cg==\",\r\n"
      "        \"\\u5716.tar.gz\": \"\"\r\n"
      "    },\r\n"
      "    \"fileSHA1\": {\r\n"
      "        \"a.png\": \"" + folio::text::sha1_hex("second") + "\",\r\n"
      "        \"README.\": \"" + folio::text::sha1_hex("r") + "\",\r\n"
      "        \"\\u5716.tar.gz\": \"" + folio::text::sha1_hex("") + "\"\r\n"
      "    }\r\n"
      "}";
  EXPECT_EQ(read(root_ / "build" / "assets_info.json"), expected);
}

// convert_all_assets packs the util's own assets folder into its store. An empty folder gives two
// empty maps, and the working directory is left where it was.
TEST_F(AssetStore, PackingAnEmptyFolderAndItsFailures) {
  fs::create_directories(root_ / "source");
  AssetsUtil util(root_.string());
  fs::create_directories(util.assets_dir);
  util.convert_all_assets();
  EXPECT_EQ(read(util.assets_info), "{\r\n    \"fileBase64\": {},\r\n    \"fileSHA1\": {}\r\n}");
  EXPECT_EQ(fs::current_path(), saved_cwd_);

  fs::remove_all(root_ / "build");
  EXPECT_THROW(util.convert_all_assets(), fs::filesystem_error);
  fs::create_directories(root_ / "build");
  // Dots inside a name are an ordinary part of it; a backslash is not.
  write(fs::path(util.assets_dir) / "x..png", "x");
  util.convert_all_assets();
  EXPECT_NE(read(util.assets_info).find("\"x..png\""), std::string::npos);
  // A backslash is an ordinary character in a Linux file name, so the file can be created; it is
  // the packing that refuses the name.
  write(fs::path(util.assets_dir) / "a\\b.png", "x");
  EXPECT_THROW(util.convert_all_assets(), std::runtime_error);
}

TEST_F(AssetStore, MissingFolderIsExtractedInStoreOrder) {
  make_store(kPictures);
  AssetsUtil util(root_.string());
  Outcome outcome{};
  const std::string out = logged([&] { outcome = full_process(util); });
  EXPECT_EQ(outcome, Outcome::extracted);
  EXPECT_EQ(out,
            "clock.png 解壓完成!\nex.png 解壓完成!\nabout.ico 解壓完成!\n"
            "[資源解碼器]所有檔案已解碼並儲存至工具根目錄的assets檔案夾!\n");
  // Also proves that the zero byte and the 0xff in ex.png survive the trip through base64.
  for (const auto& [name, bytes] : kPictures) EXPECT_EQ(read(asset(name)), bytes);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
}

TEST_F(AssetStore, IntactFolderPassesAndExtraFilesAreIgnored) {
  make_store(kPictures);
  AssetsUtil util(root_.string());
  ASSERT_TRUE(util.extract_all_assets());
  write(asset("mine.txt"), "not listed");
  // Moves away from wherever the extraction left the process, so that the later assertion proves
  // full_process itself enters the assets folder.
  fs::current_path(root_);
  Outcome outcome{};
  EXPECT_EQ(logged([&] { outcome = full_process(util); }), "[info]資源完整性檢查通過!\n");
  EXPECT_EQ(outcome, Outcome::intact);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
  EXPECT_TRUE(util.check_assets_exists());
  EXPECT_TRUE(util.check_assets_sha1());
}

TEST_F(AssetStore, VerificationReportsEveryMismatchButStopsAtAMissingName) {
  make_store(kPictures);
  AssetsUtil util(root_.string());
  ASSERT_TRUE(util.extract_all_assets());
  write(asset("clock.png"), "changed");
  write(asset("about.ico"), "changed too");
  bool ok = true;
  const std::string out = logged([&] { ok = util.check_assets(); });
  EXPECT_FALSE(ok);
  const std::string changed = folio::text::sha1_hex("changed");
  // A mismatch line gives the name, then the digest of the file on disk, then the digest in the
  // store. Both damaged files are reported, so the first mismatch does not end the check.
  EXPECT_EQ(out, "File hash mismatch:  clock.png " + changed + " " + folio::text::sha1_hex("clock bytes") + "\n" +
                     "File hash mismatch:  about.ico " + folio::text::sha1_hex("changed too") + " " +
                     folio::text::sha1_hex("about") + "\n");
  EXPECT_FALSE(util.check_assets_sha1());
  EXPECT_TRUE(util.check_assets_exists());

  fs::remove(asset("clock.png"));
  // about.ico is still wrong, yet nothing is logged: clock.png comes first in the store, and its
  // absence ends the check before about.ico is reached.
  EXPECT_EQ(logged([&] { ok = util.check_assets(); }), "");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(util.check_assets_exists());
  // The digest-only variant reads without a presence test first.
  EXPECT_THROW(util.check_assets_sha1(), std::system_error);
}

TEST_F(AssetStore, UpperCaseDigestIsAMismatchAndEmptyMapsPass) {
  make_store({{"clock.png", "clock bytes"}});
  AssetsUtil util(root_.string());
  ASSERT_TRUE(util.extract_all_assets());
  edit_store([](auto& j) {
    std::string d = j["fileSHA1"]["clock.png"];
    // The digest keeps its value and changes only in case, so a failing check proves that digests
    // are compared as exact text. The cast to unsigned char is needed because toupper is undefined
    // for negative values.
    for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    j["fileSHA1"]["clock.png"] = d;
  });
  EXPECT_FALSE(util.check_assets());
  // With both maps empty there is nothing to compare or write: the check passes and the extraction
  // logs just its closing line. The clock.png left on disk counts as an unlisted file.
  edit_store([](auto& j) { j = {{"fileBase64", nlohmann::ordered_json::object()}, {"fileSHA1", nlohmann::ordered_json::object()}}; });
  EXPECT_TRUE(util.check_assets());
  EXPECT_EQ(logged([&] { EXPECT_TRUE(util.extract_all_assets()); }),
            "[資源解碼器]所有檔案已解碼並儲存至工具根目錄的assets檔案夾!\n");
}

// Stores written by hand rather than by the packing tool: repeated names (the
// later value counts, at the place of the first), digests that are not texts
// (shown as JSON in the mismatch line), a byte-order mark, and text after the
// store all answer as a general JSON reader does.
TEST_F(AssetStore, HandWrittenStoresAnswerAsAGeneralJsonReader) {
  make_store({{"clock.png", "clock bytes"}});
  AssetsUtil util(root_.string());
  ASSERT_TRUE(util.extract_all_assets());
  const std::string right = folio::text::sha1_hex("clock bytes");
  const std::string store_path = util.assets_info;
  // A log that ends in a newline is the whole expected output. One without it is the head of a
  // parse-error line, which the loop completes with the parser's message.
  struct Case {
    std::string store;
    bool passes;
    std::string log;
  };
  // Stores holding just fileSHA1 are enough here, as the check does not need fileBase64. A later
  // fileSHA1 of 7 replaces the good map and fails without a log line. The control byte \x01 stands
  // in a separate ordinary literal because raw strings do not interpret escapes.
  const std::vector<Case> cases = {
      {R"({"fileSHA1": {"clock.png": "0000", "clock.png": ")" + right + R"("}})", true, ""},
      {R"({"fileSHA1": {"clock.png": ")" + right + R"(", "clock.png": "0000"}})", false,
       "File hash mismatch:  clock.png " + right + " 0000\n"},
      {R"({"fileSHA1": null, "fileSHA1": {"clock.png": ")" + right + R"("}})", true, ""},
      {R"({"fileSHA1": {"clock.png": ")" + right + R"("}, "fileSHA1": 7})", false, ""},
      {R"({"fileSHA1": {"clock.png": 12.5}})", false, "File hash mismatch:  clock.png " + right + " 12.5\n"},
      {R"({"fileSHA1": {"clock.png": ["a", null]}})", false,
       "File hash mismatch:  clock.png " + right + " [\"a\",null]\n"},
      {"\xEF\xBB\xBF" R"({"fileSHA1": {"clock.png": ")" + right + R"("}})", true, ""},
      {R"({"fileBase64": {"clock.png": "Y2xvY2s="}, "fileSHA1": {"clock.png": ")" + right + R"("}} [])", false,
       "[資源解碼器]讀取Assets Info時發生錯誤 : "},
      {R"({"fileBase64": {"clock.png": "Y2xv)" "\x01" R"(Y2s="}, "fileSHA1": {}})", false,
       "[資源解碼器]讀取Assets Info時發生錯誤 : "},
      {R"({"fileBase64": {"clock.png": "\ud800"}, "fileSHA1": {}})", false, "[資源解碼器]讀取Assets Info時發生錯誤 : "},
  };
  for (const Case& c : cases) {
    write(store_path, c.store);
    // Starts as the opposite of the expected answer, so a result that was never assigned cannot
    // pass.
    bool ok = !c.passes;
    const std::string out = logged([&] { ok = util.check_assets(); });
    EXPECT_EQ(ok, c.passes) << c.store;
    std::string expected = c.log;
    if (!expected.empty() && expected.back() != '\n') {
      // A parse error names the place and the fault in nlohmann-json's words.
      try {
        // Parses the same text to obtain the message from the library in use, so no wording is
        // fixed here. If the text parses after all, the case itself is wrong and is reported as
        // such.
        const auto parsed = nlohmann::ordered_json::parse(c.store);
        ADD_FAILURE() << "parses as " << parsed.dump() << ": " << c.store;
      } catch (const std::exception& e) {
        expected += std::string(e.what()) + "\n";
      }
    }
    EXPECT_EQ(out, expected) << c.store;
  }
}

TEST_F(AssetStore, UnreadableStoresFailWithTheirLogLines) {
  AssetsUtil util(root_.string());
  fs::current_path(root_);
  // No store and no assets folder: the extraction leaves an empty folder.
  Outcome outcome{};
  EXPECT_EQ(logged([&] { outcome = full_process(util); }), "[資源解碼器]找不到assets_info.json檔案，已取消解碼工作\n");
  EXPECT_EQ(outcome, Outcome::failed);
  EXPECT_TRUE(fs::is_directory(util.assets_dir));
  // The empty folder left behind matters: it is what sends the next start to the check and the
  // question and not to a first extraction.
  EXPECT_TRUE(fs::is_empty(util.assets_dir));
  EXPECT_EQ(fs::current_path(), root_);

  // The next start finds the folder: the read error, then the question.
  const std::string out = logged([&] { outcome = full_process(util, false); });
  EXPECT_EQ(outcome, Outcome::declined);
  EXPECT_EQ(out.rfind("[資源解碼器]讀取Assets Info時發生錯誤 : ", 0), 0u) << out;
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(fs::current_path(), root_);

  write(util.assets_info, "{not json");
  EXPECT_EQ(logged([&] { EXPECT_FALSE(util.extract_all_assets()); }).rfind("[資源解碼器]讀取Assets Info時發生錯誤 : ", 0), 0u);
  // fileBase64 missing, null, an array, or holding a value that is not text: the same log line
  // answers these four, and the extraction returns false.
  for (const char* broken : {R"({"fileSHA1": {}})", R"({"fileBase64": null, "fileSHA1": {}})",
                             R"({"fileBase64": [], "fileSHA1": {}})", R"({"fileBase64": {"a.png": 1}, "fileSHA1": {}})"}) {
    write(util.assets_info, broken);
    EXPECT_EQ(logged([&] { EXPECT_FALSE(util.extract_all_assets()); }),
              "[資源解碼器]fileBase64已損毀，已取消解碼工作\n")
        << broken;
  }
  // An unusable fileSHA1 fails the check without a log line, even when the store is an array at
  // its top level.
  for (const char* broken : {R"({"fileBase64": {}})", R"({"fileSHA1": null})", R"([1, 2])", R"({"fileSHA1": [1]})"}) {
    write(util.assets_info, broken);
    EXPECT_EQ(logged([&] { EXPECT_FALSE(util.check_assets()); }), "") << broken;
  }
  write(util.assets_info, R"({"fileBase64": {"a.png": "Zg="}, "fileSHA1": {}})");
  // Undecodable base64 is not turned into a log line and false like the faults above; the
  // decoder's exception reaches the caller.
  EXPECT_THROW(util.extract_all_assets(), std::invalid_argument);
}

// A check whose reading was started early (the start-up starts it before the
// toolkit) logs, answers and moves the working directory as one made at the
// call, and an extraction in between makes the check read again.
TEST_F(AssetStore, ACheckStartedEarlyAnswersAsOneMadeAtTheCall) {
  make_store(kPictures);
  bool ok = false;
  Outcome outcome{};
  {
    AssetsUtil util(root_.string());
    // There is no assets folder yet, so the early reading cannot find the files. The outcome is
    // extracted only if the check after the extraction reads them afresh.
    util.start_check();
    EXPECT_EQ(logged([&] { outcome = full_process(util); }),
              "clock.png 解壓完成!\nex.png 解壓完成!\nabout.ico 解壓完成!\n"
              "[資源解碼器]所有檔案已解碼並儲存至工具根目錄的assets檔案夾!\n");
    EXPECT_EQ(outcome, Outcome::extracted);
    EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
  }
  {
    fs::current_path(root_);
    // A new util for each block, as for a new start, so no early reading carries over from the
    // block before.
    AssetsUtil util(root_.string());
    util.start_check();
    EXPECT_EQ(logged([&] { outcome = full_process(util); }), "[info]資源完整性檢查通過!\n");
    EXPECT_EQ(outcome, Outcome::intact);
    EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
  }
  write(asset("clock.png"), "changed");
  // about.ico is last in the store, so the changed clock.png is logged first and the missing file
  // then ends the check silently.
  fs::remove(asset("about.ico"));
  {
    fs::current_path(root_);
    AssetsUtil util(root_.string());
    util.start_check();
    EXPECT_EQ(logged([&] { outcome = full_process(util, false); }), "File hash mismatch:  clock.png " +
                                                                        folio::text::sha1_hex("changed") + " " +
                                                                        folio::text::sha1_hex("clock bytes") + "\n");
    EXPECT_EQ(outcome, Outcome::declined);
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
  }
  // A listed file that cannot be read raises where the check reaches it.
  fs::remove(asset("clock.png"));
  // A folder of that name exists but cannot be read as a file, so the error comes from the reading
  // itself and not from the presence test.
  fs::create_directory(asset("clock.png"));
  {
    fs::current_path(root_);
    AssetsUtil util(root_.string());
    util.start_check();
    EXPECT_THROW(util.check_assets(), std::system_error);
    // The check enters the assets folder before it reads the files, so the move stands even though
    // the check throws. With the unreadable store below, it fails earlier and stays in root_.
    EXPECT_EQ(fs::current_path(), fs::path(util.assets_dir));
  }
  write(root_ / "build" / "assets_info.json", "{not json");
  {
    fs::current_path(root_);
    AssetsUtil util(root_.string());
    util.start_check();
    const std::string out = logged([&] { ok = util.check_assets(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.rfind("[資源解碼器]讀取Assets Info時發生錯誤 : ", 0), 0u) << out;
    EXPECT_EQ(fs::current_path(), root_);
  }
}

TEST_F(AssetStore, QuestionAnswersRepairOrRefuse) {
  make_store(kPictures);
  AssetsUtil util(root_.string());
  ASSERT_TRUE(util.extract_all_assets());
  write(asset("ex.png"), "damaged");

  EXPECT_EQ(full_process(util, false), Outcome::declined);
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(read(asset("ex.png")), "damaged");

  // Yes leads to repaired, not extracted, which is kept for a start that found no assets folder.
  EXPECT_EQ(full_process(util, true), Outcome::repaired);
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(read(asset("ex.png")), kPictures[1].second);
}

TEST_F(AssetStore, ExtractionThatDisagreesWithTheDigestsFails) {
  make_store(kPictures);
  // Changes the data alone; the digest still describes the original bytes, so each extraction
  // writes a file that fails the check.
  edit_store([](auto& j) { j["fileBase64"]["ex.png"] = folio::assets::base64_encode("other bytes"); });
  AssetsUtil util(root_.string());
  // First start: the extraction runs but is checked before it counts.
  EXPECT_EQ(full_process(util), Outcome::failed);
  // A failed first extraction asks nothing. It does leave the folder behind, so the second run
  // counts as a later start and asks.
  EXPECT_EQ(asked_, 0);
  // Later start: Yes extracts again, still wrong, so it fails, not repaired.
  EXPECT_EQ(full_process(util, true), Outcome::failed);
  EXPECT_EQ(asked_, 1);
}

TEST_F(AssetStore, NamesWithDotsInsideAreExtractedAndChecked) {
  make_store(kPictures);
  edit_store([](auto& j) {
    // A name has to go into both maps: extraction works from fileBase64, the check from fileSHA1.
    j["fileBase64"]["a..b.png"] = folio::assets::base64_encode("dots");
    j["fileSHA1"]["a..b.png"] = folio::text::sha1_hex("dots");
  });
  AssetsUtil util(root_.string());
  EXPECT_EQ(full_process(util), Outcome::extracted);
  EXPECT_EQ(read(asset("a..b.png")), "dots");
  EXPECT_EQ(full_process(util), Outcome::intact);
  EXPECT_EQ(asked_, 0);
}

TEST_F(AssetStore, NamesOutsideTheFolderAreRefused) {
  make_store(kPictures);
  for (const std::string name : {"../escaped.png", "..", "sub/x.png", "a\\b.png"}) {
    edit_store([&](auto& j) {
      j["fileBase64"][name] = folio::assets::base64_encode("evil");
      j["fileSHA1"][name] = folio::text::sha1_hex("evil");
    });
    AssetsUtil util(root_.string());
    // Makes this round a first start. On the first pass there is no folder yet, which remove_all
    // accepts without an error.
    fs::remove_all(util.assets_dir);
    EXPECT_EQ(full_process(util), Outcome::failed) << name;
    EXPECT_FALSE(fs::exists(root_ / "escaped.png"));
    // clock.png stands before the refused name in the store, so its absence shows that names are
    // examined before the first file is written.
    EXPECT_FALSE(fs::exists(asset("clock.png"))) << "nothing is written when a name is refused";
    fs::create_directories(util.assets_dir);
    // Puts the good files back by hand, so the refused name is the one thing still wrong.
    // Answering Yes does not help, because the new extraction refuses it again.
    for (const auto& [file, bytes] : kPictures) write(asset(file), bytes);
    EXPECT_EQ(full_process(util, true), Outcome::failed) << name;
    // Takes the name out again so that the next round meets its own bad name alone.
    edit_store([&](auto& j) {
      j["fileBase64"].erase(name);
      j["fileSHA1"].erase(name);
    });
  }
}

// Start-up goes on after what the step made good, and only then.
TEST(AssetsOutcome, StartUpGoesOnOnlyWithAFolderThatMatches) {
  const std::pair<Outcome, bool> cases[] = {{Outcome::intact, true},    {Outcome::extracted, true},
                                            {Outcome::repaired, true},  {Outcome::declined, false},
                                            {Outcome::failed, false}};
  for (const auto& [outcome, goes_on] : cases) EXPECT_EQ(AssetsUtil::may_start(outcome), goes_on);
}

TEST_F(AssetStore, BuildStoreMatchesTheSourceAssets) {
  // The build packs assets/ into build/assets_info.json beside the program.
  const fs::path built = fs::path(FOLIOWARE_BINARY_DIR) / "build" / "assets_info.json";
  ASSERT_TRUE(fs::exists(built));
  // Packs the source pictures afresh under another name and compares the bytes. A picture changed
  // since the last build makes this fail until the store is packed again.
  folio::assets::pack(fs::path(FOLIOWARE_SOURCE_DIR) / "assets", root_ / "build" / "fresh.json");
  EXPECT_EQ(read(built), read(root_ / "build" / "fresh.json"));
}
