// uninstall-run: the uninstall run without the dialog.
//
// Placed in a product folder and started, it runs the same RunUninstall that
// the confirmation's "是" runs, from its own folder, then prints each item
// the run left behind on a line of its own, then each item Windows removes
// at its next restart behind "scheduled for removal at restart: ", and exits
// 0; or exits 2 when it could not read install.log whole (why, in the run
// log's words, on standard error). The items are in code page 936 bytes for
// people (a character the code page cannot write becomes "?"), with LF line
// ends.
// Out of memory: prints "内存不足。" to standard error and exits 3.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "engine/run_log.h"
#include "engine/uninstall.h"
#include "framework/afxtext.h"

int main() {
  // Lines end in LF alone, so that scripts on either side read them alike.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  try {
    CRunOutcome outcome;
    RunUninstall(outcome);
    for (int i = 0; i < outcome.leftBehind.GetSize(); ++i)
      std::printf("%s\n", AfxToCodePage936(outcome.leftBehind[i]).GetString());
    for (int i = 0; i < outcome.scheduled.GetSize(); ++i)
      std::printf("scheduled for removal at restart: %s\n", AfxToCodePage936(outcome.scheduled[i]).GetString());
    std::fflush(stdout);
    if (outcome.logNotWhole == kLogWhole) return 0;
    std::fprintf(stderr, "install.log not read whole: %s\n", LogNotWholeWords(outcome.logNotWhole));
    return 2;
  } catch (const CMemoryException&) {
    std::fprintf(stderr, "%s\n", kAfxOutOfMemoryText);
    return 3;
  }
}
