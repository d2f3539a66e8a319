#include "text/digest.h"

#include <glib.h>

#include <memory>
#include <stdexcept>

namespace folio::text {

std::string sha1_hex(std::string_view bytes) {
  // GLib's checksum, which the program has loaded anyway: a cryptography
  // library would cost its loading and set-up at every start for this alone.
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()),
      g_free);
  if (!hex) throw std::runtime_error("SHA-1 failed");
  return hex.get();
}

}  // namespace folio::text
