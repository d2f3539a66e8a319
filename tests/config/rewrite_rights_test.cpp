// Every kind of rewrite of config.ini (the general writers, the book
// registry's, the schedule rewriters) as the file's rights allow it: a file
// that its user may not write is refused, reported as that writer reports a
// failed write, and stays as it was; a file of another user that root
// rewrites stays that user's, with its group and mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "background/core/schedule_rewriters.h"
#include "books/core/book_registry.h"
#include "config/line_check.h"
#include "config/writers.h"
#include "support/config_files.h"
#include "support/log_record.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

// A namespace of its own: the test files are compiled in batches.
namespace folio::config::rights {
namespace {

namespace fs = std::filesystem;
using folio::testing::crlf;
using folio::testing::read_bytes;
using folio::testing::write_bytes;

const std::string kWeekly = "AutoOpen>[a]~[FORMAT-A=Week:1Hour:8Min:0]";

// Two books, a schedule of the first, a theme line, a comment and a blank
// line: every rewrite below changes it.
const std::string kFile = crlf({"# config", "Add>{a}~{/opt/a}", "", "Add>{b}~{url=https://b.example}", kWeekly,
                                "SetToolBarColor>{\"#000000\"}"});

struct Rewrite {
  const char* what;
  // Runs it on `cfg`, whose books `registry` holds; true when it reports
  // success.
  std::function<bool(const fs::path& cfg, books::BookRegistry& registry)> run;
  // The log line that begins the report of its failure; empty when the
  // failure is given to the caller (thrown).
  std::string failure_line;
};

const Rewrite kRewrites[] = {
    {"write_new_line_to_config",
     [](const fs::path& cfg, books::BookRegistry&) {
       config::write_new_line_to_config(cfg, config::theme_line("SetToolBarColor", "#123456"));
       return true;
     },
     ""},
    {"delete_match_line_in_config",
     [](const fs::path& cfg, books::BookRegistry&) { return config::delete_match_line_in_config(cfg, "SetToolBarColor>"); },
     "[info]修改設定檔失敗。 "},
    {"delete_command_lines",
     [](const fs::path& cfg, books::BookRegistry&) {
       return config::delete_command_lines(cfg, config::Command::auto_open);
     },
     "[info]修改設定檔失敗。 "},
    {"config_updater", [](const fs::path& cfg, books::BookRegistry&) { return config::config_updater(cfg); },
     "[info]更新設定檔失敗。 "},
    {"clean_config",
     [](const fs::path& cfg, books::BookRegistry&) {
       const config::CleanOutcome outcome = config::clean_config(cfg);
       if (!outcome.cleaned) throw std::runtime_error(outcome.failure);
       return true;
     },
     ""},
    {"add_book_to_config",
     [](const fs::path&, books::BookRegistry& r) { return r.add_book_to_config("c", "/opt/c"); },
     "[err]更新設定檔時發生錯誤。 "},
    {"add_book_full_process",
     [](const fs::path&, books::BookRegistry& r) { return r.add_book_full_process("c", "/opt/c"); },
     "[err]更新設定檔時發生錯誤。 "},
    {"add_books_full_process",
     [](const fs::path&, books::BookRegistry& r) {
       const std::vector<bool> added = r.add_books_full_process({{"c", "/opt/c"}, {"d", "/opt/d"}});
       return added == std::vector<bool>{true, true};
     },
     "[err]更新設定檔時發生錯誤。 "},
    {"del_book_from_config", [](const fs::path&, books::BookRegistry& r) { return r.del_book_from_config("a"); },
     "[err]從設定檔刪除書籍失敗。 "},
    {"del_book_full_process", [](const fs::path&, books::BookRegistry& r) { return r.del_book_full_process("a"); },
     "[err]從設定檔刪除書籍失敗。 "},
    {"delete_all_book", [](const fs::path&, books::BookRegistry& r) { return r.delete_all_book(); },
     "[err]從設定檔刪除所有書籍失敗。 "},
    {"overwrite_book_value",
     [](const fs::path&, books::BookRegistry& r) { return r.overwrite_book_value("a", "/opt/a2"); },
     "[err]從設定檔寫回書籍新資料失敗，已取消覆寫原資料工作。"},
    {"rename_book", [](const fs::path&, books::BookRegistry& r) { return r.rename_book("a", "a2"); },
     "[err]將新名稱更新至設定檔失敗，請嘗試刪除並更改名稱後再加入"},
    {"rewrite_schedule_time",
     [](const fs::path& cfg, books::BookRegistry&) {
       bool found = false;
       return background::rewrite_schedule_time(cfg, kWeekly, "AutoOpen>[a]~[FORMAT-A=Week:2Hour:8Min:0]", &found) &&
              found;
     },
     ""},
    {"rewrite_schedule_book",
     [](const fs::path& cfg, books::BookRegistry&) {
       bool found = false;
       return background::rewrite_schedule_book(cfg, kWeekly, "b", &found) && found;
     },
     ""},
};

// What a rewrite reported: nothing when it reported success; otherwise the
// log it wrote and, when it threw, "threw: " and the failure's text.
std::string report_of(const Rewrite& rewrite, const fs::path& cfg) {
  folio::testing::LogRecord log;
  books::BookRegistry registry(cfg);
  registry.add_book_to_book_dict("a", "/opt/a");
  registry.add_book_to_book_dict("b", "url=https://b.example");
  std::string thrown;
  try {
    if (rewrite.run(cfg, registry)) return "";
  } catch (const std::exception& e) {
    thrown = std::string("threw: ") + e.what();
  }
  return log.text() + thrown;
}

bool has_line_beginning(const std::string& log, const std::string& head) {
  return log.starts_with(head) || log.find("\n" + head) != std::string::npos;
}

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A read-only config.ini of the user who runs the rewrite (as root, the
// user nobody in a child of its own): every rewrite refuses it, reports the
// failure as it reports a failed write, and leaves it as it was.
TEST(ConfigRewriteRights, EveryRewriteOfAReadOnlyConfigIsRefusedAndReported) {
  folio::testing::TempDir folder("folio-rights");
  const fs::path dir = folder.path();
  folio::testing::give_to_unprivileged_user(dir);
  folio::testing::run_unprivileged([&] {
    const fs::path cfg = dir / "config.ini";
    for (const Rewrite& rewrite : kRewrites) {
      SCOPED_TRACE(rewrite.what);
      if (fs::exists(cfg)) {
        ASSERT_EQ(::chmod(cfg.c_str(), 0600), 0);
      }
      write_bytes(cfg, kFile);
      ASSERT_EQ(::chmod(cfg.c_str(), 0444), 0);
      const std::string report = report_of(rewrite, cfg);
      EXPECT_NE(report, "") << "reported success";
      if (rewrite.failure_line.empty()) {
        EXPECT_TRUE(report.find("threw: ") != std::string::npos) << report;
      } else {
        EXPECT_TRUE(has_line_beginning(report, rewrite.failure_line)) << report;
      }
      EXPECT_NE(report.find("Permission denied"), std::string::npos) << report;
      EXPECT_EQ(read_bytes(cfg), kFile);
      EXPECT_EQ(mode_of(cfg), 0444u);
      EXPECT_EQ(entries(dir), 1u) << "a temporary file stayed";
    }
  });
}

// Run as root (as from the settings window), every rewrite of a user's
// config.ini leaves it the user's, with its group and mode, so that the
// user's next start can still read it.
TEST(ConfigRewriteRights, RootsRewritesKeepTheOwnerGroupAndModeOfTheUsersConfig) {
  if (!folio::testing::runs_as_root()) GTEST_SKIP() << "needs the rights to give files to other users";
  folio::testing::TempDir folder("folio-rights");
  const fs::path cfg = folder.path() / "config.ini";
  for (const Rewrite& rewrite : kRewrites) {
    SCOPED_TRACE(rewrite.what);
    write_bytes(cfg, kFile);
    ASSERT_EQ(::chown(cfg.c_str(), folio::testing::kNobody, folio::testing::kNogroup), 0);
    ASSERT_EQ(::chmod(cfg.c_str(), 0600), 0);
    EXPECT_EQ(report_of(rewrite, cfg), "");
    EXPECT_NE(read_bytes(cfg), kFile) << "nothing was rewritten";
    struct stat st {};
    ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, folio::testing::kNobody);
    EXPECT_EQ(st.st_gid, folio::testing::kNogroup);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(folder.path()), 1u);
  }
}

}  // namespace
}  // namespace folio::config::rights
