// uninstall-run: the uninstall run without the dialog.
//
// Placed in a product folder and started, it runs the same RunUninstall that
// the confirmation's "是" runs, from its own folder, then prints each item
// the run left behind on a line of its own (code page 936 bytes, LF line
// ends), then each item Windows removes at its next restart behind
// "scheduled for removal at restart: ", and exits 0.
// Out of memory: prints "内存不足。" to standard error and exits 3.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "engine/uninstall.h"

int main() {
  // Lines end in LF alone, so that scripts on either side read them alike.
  _setmode(_fileno(stdout), _O_BINARY);
  try {
    CRunOutcome outcome;
    RunUninstall(outcome);
    for (int i = 0; i < outcome.leftBehind.GetSize(); ++i) std::printf("%s\n", outcome.leftBehind[i].GetString());
    for (int i = 0; i < outcome.scheduled.GetSize(); ++i)
      std::printf("scheduled for removal at restart: %s\n", outcome.scheduled[i].GetString());
    std::fflush(stdout);
    return 0;
  } catch (const CMemoryException&) {
    std::fputs("\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3\n", stderr);
    return 3;
  }
}
