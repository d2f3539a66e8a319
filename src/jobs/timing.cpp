/*
 * Formats a job's elapsed time and file count as the text of its timing box.
 */
#include "jobs/timing.h"

#include <cmath>
#include <cstdio>

namespace folio::jobs {

namespace {
std::string two_digits(long long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", value);
  return buf;
}
}  // namespace

std::string duration_text(double seconds) {
  // Negative and NaN input gives 0.
  const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
  // For 3725 seconds: 3725 / 3600 = 1, the rest 125 / 60 = 2, and 3725 % 60 = 5. 100 hours show as
  // three digits.
  return two_digits(whole / 3600) + "小時:" + two_digits(whole % 3600 / 60) + "分:" +
         two_digits(whole % 60) + "秒";
}

std::string timing_box_text(const std::string& title, const std::string& verb, double seconds,
                            long long files) {
  return title + " \n總共耗時 " + duration_text(seconds) + "\n共" + verb + " " + std::to_string(files) +
         " 個檔案。";
}

}  // namespace folio::jobs
