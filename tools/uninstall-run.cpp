// uninstall-run: the uninstall run without the dialog.
//
// Placed in a product folder and started, it runs the same RunUninstall that
// the confirmation's "是" runs, from its own folder, then prints each item
// the run left behind on a line of its own (code page 936 bytes, LF line
// ends) and exits 0; or exits 2 when it could not read install.log whole
// (why, in the run log's words, on standard error).
// Out of memory: prints "内存不足。" to standard error and exits 3.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "engine/run_log.h"
#include "engine/uninstall.h"

int main() {
  // Lines end in LF alone, so that scripts on either side read them alike.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  try {
    CRunOutcome outcome;
    RunUninstall(outcome);
    for (int i = 0; i < outcome.leftBehind.GetSize(); ++i) std::printf("%s\n", outcome.leftBehind[i].GetString());
    std::fflush(stdout);
    if (outcome.logNotWhole == kLogWhole) return 0;
    std::fprintf(stderr, "install.log not read whole: %s\n", LogNotWholeWords(outcome.logNotWhole));
    return 2;
  } catch (const CMemoryException&) {
    std::fputs("\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3\n", stderr);
    return 3;
  }
}
