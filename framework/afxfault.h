// Where the program stops when its C++ run time gives up: an exception that
// nothing catches, one thrown out of a destructor while another unwinds or
// out of a noexcept function, the unwinder unable to go on, no memory left
// to throw with (the run time's terminate). Such a fault is the program's
// own, never the machine's: it ends with an exit code of its own, apart
// from running out of memory, after a hook that the shell uses to write its
// log's last line. (Declarations only, so that the shell's table of exit
// codes can name the code on every platform; defined for Windows in
// framework/afxwin.cpp, and the shipped program's terminate handler,
// framework/afxterm.cpp, calls it.)
#pragma once

// Windows Installer's ERROR_INSTALL_FAILURE, "fatal error during
// installation": what deployment tools read as a failure of the installer
// itself. No other path of the program exits with it.
constexpr int kAfxExitInternalFault = 1603;

// Called once when the program stops on an internal fault, before it ends;
// it must allocate nothing. Null: none.
typedef void (*AfxFaultHook)(void* context);
void AfxSetInternalFaultHook(AfxFaultHook hook, void* context);

// Calls the hook (once: a fault inside it ends the process without it) and
// ends the process with kAfxExitInternalFault. Nothing else of the program
// runs: no destructor, no message.
[[noreturn]] void AfxStopOnInternalFault();

// Sets the hook for as long as it lives.
class CAfxFaultHook {
 public:
  CAfxFaultHook(AfxFaultHook hook, void* context) { AfxSetInternalFaultHook(hook, context); }
  ~CAfxFaultHook() { AfxSetInternalFaultHook(nullptr, nullptr); }
  CAfxFaultHook(const CAfxFaultHook&) = delete;
  CAfxFaultHook& operator=(const CAfxFaultHook&) = delete;
};
