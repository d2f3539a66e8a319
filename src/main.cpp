#include "text/log.h"
#include "tk/host.h"

int main(int, char** argv) {
  folio::reopen_missing_std_streams();
  folio::tk::init(argv[0]);
  folio::tk::call({"wm", "title", ".", "萬卷匣"});
  folio::tk::call({"wm", "geometry", ".", "1280x800"});
  folio::tk::main_loop();
  folio::tk::exit_process(0);
}
