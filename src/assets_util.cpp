#include "assets_util.h"

#include <glib.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "runtime/log.h"
#include "text/digest.h"
#include "text/files.h"

namespace folio {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kStoreReadError = "[資源解碼器]讀取Assets Info時發生錯誤 : ";

std::string join(const std::string& dir, const char* part) { return (fs::path(dir) / part).string(); }

// What of the store a step needs: checking needs only the digests, and
// leaves out the data (nearly all of the file) as it is parsed.
enum class StorePart { digests, everything };

// Reads the store's bytes, with the room after them that simdjson reads
// ahead into (so it parses them where they are); the failure's description
// when it cannot be opened or read.
std::optional<std::string> read_store_text(const std::string& path, std::string& bytes) {
  try {
    bytes = text::read_file(path, simdjson::SIMDJSON_PADDING);
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Parses the store; the failure's description when it is not JSON.
std::optional<std::string> parse_store(const std::string& bytes, Json& store, StorePart part) {
  try {
    if (part == StorePart::everything) {
      store = Json::parse(bytes);
    } else {
      store = Json::parse(bytes, [](int depth, Json::parse_event_t event, Json& parsed) {
        return !(depth == 1 && event == Json::parse_event_t::key && parsed == "fileBase64");
      });
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Reads and parses the store; logs the failure and returns false when it
// cannot be opened, read or parsed.
bool read_store(const std::string& path, Json& store, StorePart part) {
  std::string bytes;
  std::optional<std::string> failure = read_store_text(path, bytes);
  if (!failure) failure = parse_store(bytes, store, part);
  if (failure) log_line(std::string(kStoreReadError) + *failure);
  return !failure;
}

// One entry of the digest map: the asset name and the stored digest, with the
// stored value as the mismatch line shows it when it is not a text.
struct Digest {
  std::string name;
  std::optional<std::string> digest;
  std::string shown;
};

enum class DigestRead { read, no_map, undecided };

// The digest map of a store in its usual form, read by simdjson, which checks
// the whole text as JSON at a few cycles a byte instead of lexing the 1.5 MB
// of data on the way to the digests. Undecided for anything else (text that
// simdjson does not take, a name repeated in the top level or in the map, a
// digest that is not a text): the general reader then decides, so every
// answer and log line stays that reader's.
//
// What the second reader buys (bench/asset_check.sh, release build, fresh
// processes): the digest map of the packed store in 6.6 ms instead of the
// general reader's 14 ms, and the whole check in about 18 ms instead of 21.
// The check runs on a thread of its own while the toolkit starts: start-up
// to the mapped window (bench/startup.sh) cannot tell the two apart, the
// check's own time can. simdjson is linked for the UTF-8 check
// (text/utf8.h) in any case.
DigestRead read_digests_fast(const std::string& bytes, std::vector<Digest>& out) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // The bytes were read with simdjson's padding behind them: parsed in place.
  if (parser.parse(bytes).get(root) != simdjson::SUCCESS) return DigestRead::undecided;
  simdjson::dom::object top;
  if (root.get(top) != simdjson::SUCCESS) return DigestRead::no_map;
  std::optional<simdjson::dom::element> map;
  std::unordered_set<std::string_view> keys;
  for (const auto field : top) {
    if (!keys.insert(field.key).second) return DigestRead::undecided;
    if (field.key == "fileSHA1") map = field.value;
  }
  simdjson::dom::object digests;
  if (!map || map->get(digests) != simdjson::SUCCESS) return DigestRead::no_map;
  keys.clear();
  for (const auto field : digests) {
    std::string_view value;
    if (!keys.insert(field.key).second || field.value.get(value) != simdjson::SUCCESS) return DigestRead::undecided;
    out.push_back({std::string(field.key), std::string(value), std::string(value)});
  }
  return DigestRead::read;
}

// The member `key` when the store has it as an object; null otherwise.
const Json* store_map(const Json& store, const char* key) {
  if (!store.is_object()) return nullptr;
  auto it = store.find(key);
  if (it == store.end() || !it->is_object()) return nullptr;
  return &*it;
}

bool all_names_safe(const Json& map) {
  for (const auto& item : map.items()) {
    if (!assets::is_safe_asset_name(item.key())) {
      log_line("[資源解碼器]資源名稱無效: " + Json(item.key()).dump());
      return false;
    }
  }
  return true;
}

}  // namespace

AssetsUtil::AssetsUtil(std::string program_root_dir)
    : root_dir(std::move(program_root_dir)),
      assets_dir(join(root_dir, "assets")),
      build_dir(join(root_dir, "build")),
      assets_info(join(build_dir, "assets_info.json")) {}

bool AssetsUtil::may_start(Outcome outcome) {
  return outcome == Outcome::intact || outcome == Outcome::extracted || outcome == Outcome::repaired;
}

AssetsUtil::Outcome AssetsUtil::full_process(const std::function<bool()>& extract_again) {
  // Every extraction is checked against the digests before it counts: a store
  // whose data and digests disagree fails here instead of starting the program
  // on wrong pictures.
  if (!fs::exists(assets_dir)) return extract_all_assets() && check_assets() ? Outcome::extracted : Outcome::failed;
  if (check_assets()) {
    log_line("[info]資源完整性檢查通過!");
    return Outcome::intact;
  }
  if (!extract_again()) return Outcome::declined;
  return extract_all_assets() && check_assets() ? Outcome::repaired : Outcome::failed;
}

bool AssetsUtil::check_assets() { return check(CheckMode::full); }
bool AssetsUtil::check_assets_exists() { return check(CheckMode::exists); }
bool AssetsUtil::check_assets_sha1() { return check(CheckMode::sha1); }

void AssetsUtil::start_check() {
  if (early_check_.started()) return;
  early_check_ = text::ReadAhead<Survey>("asset check", [dir = assets_dir, info = assets_info](text::FilesRead& files) {
    return survey(dir, info, CheckMode::full, files);
  });
}

bool AssetsUtil::check(CheckMode mode) {
  if (mode == CheckMode::full) {
    if (std::optional<Survey> early = early_check_.take()) return conclude(std::move(*early), mode);
  }
  text::FilesRead files;
  return conclude(survey(assets_dir, assets_info, mode, files), mode);
}

// Reads the store and the assets as a check in `mode` needs them, and stops
// where the check stops; logs nothing and leaves the working directory.
// Notes in `files` what it looks at.
AssetsUtil::Survey AssetsUtil::survey(const std::string& assets_dir, const std::string& assets_info, CheckMode mode,
                                      text::FilesRead& files) {
  Survey out;
  files.note(assets_dir);
  if (!fs::exists(assets_dir)) return out;
  files.note(assets_info);
  std::string bytes;
  if (auto failure = read_store_text(assets_info, bytes)) {
    out.found = Survey::Found::unreadable;
    out.failure = std::move(*failure);
    return out;
  }
  std::vector<Digest> digests;
  const DigestRead fast = read_digests_fast(bytes, digests);
  if (fast == DigestRead::undecided) {
    digests.clear();
    Json store;
    if (auto failure = parse_store(bytes, store, StorePart::digests)) {
      out.found = Survey::Found::unreadable;
      out.failure = std::move(*failure);
      return out;
    }
    const Json* map = store_map(store, "fileSHA1");
    if (!map) {
      out.found = Survey::Found::no_map;
      return out;
    }
    for (const auto& item : map->items()) {
      const Json& value = item.value();
      digests.push_back({item.key(), value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt,
                         value.is_string() ? value.get<std::string>() : value.dump()});
    }
  } else if (fast == DigestRead::no_map) {
    out.found = Survey::Found::no_map;
    return out;
  }
  bytes = std::string();

  out.found = Survey::Found::listed;
  for (Digest& digest : digests) {
    Survey::Item& item = out.items.emplace_back();
    item.name = std::move(digest.name);
    item.digest = std::move(digest.digest);
    item.shown = std::move(digest.shown);
    if (!assets::is_safe_asset_name(item.name)) {
      item.state = Survey::State::unsafe;
      break;
    }
    try {
      const fs::path file = fs::path(assets_dir) / item.name;
      files.note(file);
      if (mode != CheckMode::sha1 && !fs::exists(file)) {
        item.state = Survey::State::missing;
        break;
      }
      if (mode != CheckMode::exists) item.actual = text::sha1_hex(text::read_file(file));
    } catch (...) {
      item.error = std::current_exception();
      break;
    }
    if (mode == CheckMode::sha1 && item.digest != item.actual) break;
  }
  return out;
}

// The check's answer from what was read: its log lines and the change of
// working directory, at the points where reading them would have put them.
bool AssetsUtil::conclude(Survey survey, CheckMode mode) {
  if (survey.found == Survey::Found::no_folder) return false;
  if (survey.found == Survey::Found::unreadable) {
    log_line(std::string(kStoreReadError) + survey.failure);
    return false;
  }
  // The assets folder becomes the process's working directory here, once the
  // store has been read and before its map is looked up (an earlier return
  // leaves it where it was). Nothing sets it back: the program runs on in the
  // assets folder, and every book started as a process inherits it as its
  // working directory. The store's own work uses absolute paths.
  fs::current_path(assets_dir);
  if (survey.found == Survey::Found::no_map) return false;

  bool failed = false;
  for (const Survey::Item& item : survey.items) {
    if (item.state == Survey::State::unsafe) {
      log_line("[資源解碼器]資源名稱無效: " + Json(item.name).dump());
      return false;
    }
    if (item.state == Survey::State::missing) return false;
    if (item.error) std::rethrow_exception(item.error);
    if (mode == CheckMode::exists) continue;
    if (item.digest == item.actual) continue;
    if (mode == CheckMode::sha1) return false;
    log_line("File hash mismatch:  " + item.name + " " + item.actual + " " + item.shown);
    failed = true;
  }
  return !failed;
}

bool AssetsUtil::extract_all_assets() {
  fs::create_directories(assets_dir);
  if (!fs::exists(assets_info)) {
    log_line("[資源解碼器]找不到assets_info.json檔案，已取消解碼工作");
    return false;
  }
  Json store;
  if (!read_store(assets_info, store, StorePart::everything)) return false;
  // The same change of working directory as in check(), at the same point.
  fs::current_path(assets_dir);
  const Json* data = store_map(store, "fileBase64");
  bool usable = data != nullptr;
  if (usable) {
    for (const auto& item : data->items()) usable = usable && item.value().is_string();
  }
  if (!usable) {
    log_line("[資源解碼器]fileBase64已損毀，已取消解碼工作");
    return false;
  }
  // Names become file names: a store that names anything outside the assets
  // folder is refused before a single file is written.
  if (!all_names_safe(*data)) return false;
  for (const auto& item : data->items()) {
    const std::string bytes = assets::base64_decode(item.value().get<std::string>());
    text::replace_file_atomically(fs::path(assets_dir) / item.key(), bytes);
    log_line(item.key() + " 解壓完成!");
  }
  log_line("[資源解碼器]所有檔案已解碼並儲存至工具根目錄的assets檔案夾!");
  return true;
}

void AssetsUtil::convert_all_assets() { assets::pack(assets_dir, assets_info); }

namespace assets {

std::string asset_name(const fs::path& file) {
  const std::string name = file.filename().string();
  std::size_t dot = name.rfind('.');
  // A name whose only dots lead it (".hidden", "..") has no extension.
  if (dot != std::string::npos && name.find_first_not_of('.') > dot) dot = std::string::npos;
  if (dot == std::string::npos) return name + ".";
  std::string extension = name.substr(dot);
  std::erase(extension, '.');
  return name.substr(0, dot) + "." + extension;
}

bool is_safe_asset_name(std::string_view name) {
  // With no separator the name is one component: only "." and ".." would
  // name a folder rather than a file in it.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

// Top-down: a folder's own files in listing order, then each subfolder in
// turn. Links to folders are not followed.
template <typename Fn>
void walk(const fs::path& dir, Fn&& on_file) {
  std::vector<fs::path> files;
  std::vector<fs::directory_entry> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_directory()) {
      folders.push_back(entry);
    } else {
      files.push_back(entry.path());
    }
  }
  for (const fs::path& file : files) on_file(file);
  for (const fs::directory_entry& folder : folders) {
    if (!folder.is_symlink()) walk(folder.path(), on_file);
  }
}

}  // namespace

void pack(const fs::path& assets_dir, const fs::path& store) {
  Json data = Json::object();
  Json digests = Json::object();
  if (fs::exists(assets_dir)) {
    walk(assets_dir, [&](const fs::path& file) {
      const std::string name = asset_name(file);
      if (!is_safe_asset_name(name)) throw std::runtime_error("asset name not allowed: " + file.string());
      const std::string bytes = text::read_file(file);
      data[name] = base64_encode(bytes);
      digests[name] = text::sha1_hex(bytes);
    });
  }
  Json root = Json::object();
  root["fileBase64"] = std::move(data);
  root["fileSHA1"] = std::move(digests);
  // Four blanks per level, names outside ASCII as \u escapes, CR LF line ends.
  const std::string out = text::with_crlf(root.dump(4, ' ', true));
  if (!fs::is_directory(store.parent_path())) {
    throw fs::filesystem_error("the build folder does not exist", store.parent_path(),
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  text::replace_file_atomically(store, out);
  log_line("[資源轉換器]所有資源已轉換成base64資料。");
}

namespace {

struct GFree {
  void operator()(void* p) const noexcept { g_free(p); }
};

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const std::unique_ptr<gchar, GFree> text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

std::string base64_decode(std::string_view text) {
  auto is_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  if (text.size() % 4 != 0) throw std::invalid_argument("Base64: incorrect padding");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!is_alphabet(text[i])) throw std::invalid_argument("Base64: invalid character at offset " + std::to_string(i));
  }
  // The text is checked above: GLib's decoder, which skips what it does not
  // know, then decodes every character.
  const std::string terminated(text);
  gsize size = 0;
  const std::unique_ptr<guchar, GFree> bytes(g_base64_decode(terminated.c_str(), &size));
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

}  // namespace assets

}  // namespace folio
