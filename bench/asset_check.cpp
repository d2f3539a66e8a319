// The asset check that start-up runs on a thread: the store read, its digest
// map parsed, every asset hashed.
//   asset_check extract <folder>   extracts <folder>/build/assets_info.json
//                                  into <folder>/assets
//   asset_check check <folder>     one check, the first of this process, as
//                                  start-up pays it
//   asset_check parse <folder> simdjson|nlohmann
//                                  the store's digest map read once by one
//                                  reader alone: simdjson's, as the check reads
//                                  the store's usual form, or nlohmann's, the
//                                  general reader it falls back to (leaving
//                                  out the data as the check does)
// Each timed mode prints the wall-clock milliseconds and the milliseconds of
// CPU time of the thread that did the work.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "assets_util.h"
#include "text/files.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The number of digests that simdjson's reader finds in `bytes`.
std::size_t digests_by_simdjson(const std::string& bytes) {
  simdjson::dom::parser parser;
  simdjson::dom::object map;
  if (parser.parse(bytes)["fileSHA1"].get(map) != simdjson::SUCCESS) return 0;
  std::size_t n = 0;
  for (const auto field : map) {
    std::string_view value;
    if (field.value.get(value) == simdjson::SUCCESS) ++n;
  }
  return n;
}

// The same by nlohmann's reader, the data left out as it is parsed.
std::size_t digests_by_nlohmann(const std::string& bytes) {
  using Json = nlohmann::ordered_json;
  const Json store = Json::parse(bytes, [](int depth, Json::parse_event_t event, Json& parsed) {
    return !(depth == 1 && event == Json::parse_event_t::key && parsed == "fileBase64");
  });
  return store.at("fileSHA1").size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s extract|check|parse <folder> [simdjson|nlohmann]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  folio::AssetsUtil util(argv[2]);
  if (mode == "extract") return util.extract_all_assets() ? 0 : 1;

  std::string bytes;
  if (mode == "parse") bytes = folio::text::read_file(util.assets_info, simdjson::SIMDJSON_PADDING);
  const bool by_simdjson = argc > 3 && std::string(argv[3]) == "simdjson";
  const double cpu_start = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (mode == "check") {
    ok = util.check_assets();
  } else if (mode == "parse") {
    ok = (by_simdjson ? digests_by_simdjson(bytes) : digests_by_nlohmann(bytes)) > 0;
  }
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_ms() - cpu_start;
  if (!ok) {
    std::fprintf(stderr, "asset_check: %s failed\n", mode.c_str());
    return 1;
  }
  std::printf("%.2f %.2f\n", took, cpu);
  return 0;
}
