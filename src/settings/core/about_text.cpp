/*
 * Lists the credits around the given version, which is inserted unchecked: "1.2" gives "版本v1.2".
 * The last line is the indent alone, blank yet not empty.
 */
#include "settings/core/about_text.h"

namespace folio::settings {

std::vector<std::string> about_text_lines(std::string_view version) {
  const std::string indent(8, ' ');
  return {
      "",
      indent + "萬卷匣",
      indent + "版本v" + std::string(version),
      "",
      indent + "~介面靈感來自書架式啟動器~",
      "",
      indent + "銘謝:",
      indent + "我自己",
      indent + "社群夥伴 (技術支持)",
      indent + "測試夥伴 (同上)",
      indent + "美術夥伴(Icon)",
      indent + "除錯夥伴(Debug)",
      "",
      indent + "萬卷匣開發者 ~",
      "",
      indent,
  };
}

}  // namespace folio::settings
