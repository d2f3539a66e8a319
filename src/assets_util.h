// The asset store: the pictures and icons of the assets folder, kept as Base64
// data with SHA-1 digests in build/assets_info.json of the program folder.
// Start-up checks the assets folder against it and extracts it when needed;
// the packing operation builds it from an assets folder.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_stamp.h"
#include "text/read_ahead.h"

namespace folio {

class AssetsUtil {
 public:
  explicit AssetsUtil(std::string program_root_dir);

  // What the start-up step came to.
  enum class Outcome {
    intact,     // the assets folder matches the store
    extracted,  // the folder was missing; it was extracted and matches now
    repaired,   // it did not match; extracted again as allowed, it matches now
    declined,   // it did not match, and extracting again was not allowed
    failed,     // an extraction failed, or what it extracted does not match
  };
  // Whether start-up may go on after `outcome`.
  static bool may_start(Outcome outcome);

  // The start-up step: extracts a missing assets folder, or checks an existing
  // one and, when it does not match, asks `extract_again` (the user's answer)
  // whether to extract it again. Shows nothing.
  Outcome full_process(const std::function<bool()>& extract_again);

  // Starts what the next check_assets() reads (the store and the digest of
  // every asset) on a thread of its own (text::ReadAhead), so that it
  // overlaps other start-up work; check_assets() then waits for it, and logs,
  // changes the working directory and answers just as it does otherwise.
  // What was read counts only while the assets folder, the store and every
  // asset it read are unchanged (an extraction before that check replaces
  // them); otherwise the check reads them again.
  void start_check();

  bool check_assets();
  bool extract_all_assets();
  bool check_assets_exists();
  bool check_assets_sha1();
  void convert_all_assets();

  const std::string root_dir;
  const std::string assets_dir;
  const std::string build_dir;
  const std::string assets_info;

 private:
  enum class CheckMode { full, exists, sha1 };

  // What a check read, before any of it is logged or acted on.
  struct Survey {
    enum class Found { no_folder, unreadable, no_map, listed };
    enum class State { present, missing, unsafe };
    struct Item {
      std::string name;
      std::optional<std::string> digest;  // the stored digest when it is a text
      std::string shown;                  // the stored value as a log line shows it
      State state = State::present;
      std::string actual;                 // the file's digest, when computed
      std::exception_ptr error;           // reading the file failed
    };
    Found found = Found::no_folder;
    std::string failure;  // unreadable: the reader's description
    std::vector<Item> items;
  };

  bool check(CheckMode mode);
  static Survey survey(const std::string& assets_dir, const std::string& assets_info, CheckMode mode,
                       text::FilesRead& files);
  bool conclude(Survey survey, CheckMode mode);

  text::ReadAhead<Survey> early_check_;
};

namespace assets {

// The name under which a file found while packing is stored: its file name,
// with the dots of its extension removed and one "." before the extension
// ("README" gives "README.").
std::string asset_name(const std::filesystem::path& file);

// Asset names are file names in the assets folder: a name that is empty,
// "." or "..", or holds "/", "\\" or NUL, is refused ("a..b.png" is fine).
bool is_safe_asset_name(std::string_view name);

// Packs every file below `assets_dir` (top-down, a folder's own files before
// its subfolders) into the store file `store` and logs that it is done.
// Throws on any failure.
void pack(const std::filesystem::path& assets_dir, const std::filesystem::path& store);

std::string base64_encode(std::string_view bytes);
// Throws std::invalid_argument when `text` is not standard padded Base64.
std::string base64_decode(std::string_view text);

}  // namespace assets

}  // namespace folio
