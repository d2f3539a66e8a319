/*
 * Changes config.ini as a whole: the line writers read every line, alter the list in memory and
 * write all of it back, while create_config and clean_config put the bare header in place.
 * Failures travel three ways. The deletes and config_updater log them and return false,
 * clean_config returns them in its outcome, and write_new_line_to_config and create_config let
 * exceptions reach the caller.
 */
#include "config/writers.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "config/config_file.h"
#include "config/header.h"
#include "runtime/errors.h"
#include "runtime/log.h"
#include "text/files.h"

namespace folio::config {

void write_new_line_to_config(const std::filesystem::path& cfg_path, const NewLine& new_line) {
  // Must come first: it throws for a line that would not read back, while the file is still as it
  // was.
  check_new_line(new_line);
  std::vector<std::string> lines = read_config_lines(cfg_path);
  lines.push_back(new_line.text);
  write_config_lines(cfg_path, lines);
}

namespace {

// Runs a rewrite; a failure is logged after `failure_line` and gives false.
template <class Rewrite>
bool rewrite_or_log(std::string_view failure_line, Rewrite&& rewrite) {
  try {
    rewrite();
    return true;
  } catch (const std::exception& e) {
    log_line(std::string(failure_line) + runtime::failure_text(e));
    return false;
  }
}

// Deletes the stripped lines that `matches` takes (only the first of them
// when `delete_only_once`), logging each, and drops the blank lines that are
// not deleted as matches.
bool delete_lines(const std::filesystem::path& cfg_path, const std::function<bool(std::string_view)>& matches,
                  bool delete_only_once) {
  // True means that the rewrite went through, not that a line matched: without a match the file is
  // still written back, less its blank lines.
  return rewrite_or_log("[info]修改設定檔失敗。 ", [&] {
    std::vector<std::string> kept;
    int deleted = 0;
    for (auto& line : read_config_lines(cfg_path)) {
      const bool match = matches(line);
      // Once one line is deleted under `delete_only_once`, later matches go to the branch below,
      // which keeps them even when they are blank.
      if (match && !(delete_only_once && deleted >= 1)) {
        log_line("[info]已從設定檔案刪除: " + line);
        ++deleted;
      } else if (match || !is_blank(line)) {
        kept.push_back(std::move(line));
      }
    }
    write_config_lines(cfg_path, kept);
  });
}

}  // namespace

bool delete_match_line_in_config(const std::filesystem::path& cfg_path, std::string_view startswith_string,
                                 bool delete_only_once, bool compare_from_end_to_start) {
  return delete_lines(
      cfg_path,
      [&](std::string_view line) {
        // A plain comparison of characters, case included, that ignores what the line means to the
        // reader. An empty string matches every line, so without `delete_only_once` it empties the
        // file.
        return compare_from_end_to_start ? line.ends_with(startswith_string) : line.starts_with(startswith_string);
      },
      delete_only_once);
}

bool delete_command_lines(const std::filesystem::path& cfg_path, Command command) {
  // Goes by the reader's rules, so the command's case does not matter, but a line with a bad
  // value, such as "Add>{a}", is not taken and stays.
  return delete_lines(cfg_path, [&](std::string_view line) { return reads_as(line, command); }, false);
}

bool config_updater(const std::filesystem::path& cfg_path) {
  return rewrite_or_log("[info]更新設定檔失敗。 ", [&] {
    // The new header goes first and all old comments are dropped below, the previous header with
    // them, so repeated updates do not pile up headers. Comments that the user added go too;
    // command lines keep their order, including those the reader would refuse.
    std::vector<std::string> lines = header_lines(version);
    for (auto& line : read_config_lines(cfg_path)) {
      if (!is_blank(line) && !is_comment(line)) lines.push_back(std::move(line));
    }
    write_config_lines(cfg_path, lines);
  });
}

void create_config(const std::filesystem::path& cfg_path) {
  std::error_code ec;
  // An existing file is left alone, whatever it holds.
  if (std::filesystem::exists(cfg_path, ec)) return;
  text::replace_file_atomically(cfg_path, data());
}

CleanOutcome clean_config(const std::filesystem::path& cfg_path) {
  try {
    // Replaced, not deleted and made anew: a link stays a link, the mode stays.
    struct stat st {};
    // Makes a missing file a failure here rather than creating it. stat follows links, so a link
    // whose target is gone fails as well.
    if (::stat(cfg_path.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), cfg_path.string());
    text::replace_file_atomically(cfg_path, data());
    return {.cleaned = true};
  } catch (const std::exception& e) {
    return {.cleaned = false, .failure = runtime::failure_text(e)};
  }
}

}  // namespace folio::config
