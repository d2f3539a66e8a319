// The elapsed-time text of the timing boxes.
#pragma once

#include <string>

namespace folio::jobs {

// "01小時:02分:05秒" for 3725.9 seconds: hours, minutes and seconds with at
// least two digits each, the fraction of the seconds cut off.
std::string duration_text(double seconds);

// "<title> \n總共耗時 <duration>\n共<verb> <files> 個檔案。", the text of a
// job's timing box (title "搜索成功!" and verb "搜索", or "緩存成功!" and "緩存").
std::string timing_box_text(const std::string& title, const std::string& verb, double seconds,
                            long long files);

}  // namespace folio::jobs
