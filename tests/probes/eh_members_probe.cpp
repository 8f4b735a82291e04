// The shipped program linked once more with one reference added, for the
// test of tools/check-eh-members (tests/check_eh_members_test.py): a
// reference that only a member of the toolchain's exception run time
// answers, so that the link takes it in place of the program's own.
//   NX_PROBE_RETHROW    std::rethrow_exception: the toolchain's exception
//                       allocation (eh_alloc.o, for eh_ptr.o)
//   NX_PROBE_BACKTRACE  _Unwind_Backtrace: the toolchain's unwinder
// Linked, never run.
#include <unwind.h>

#include <exception>

#if defined(NX_PROBE_BACKTRACE)
namespace {

_Unwind_Reason_Code CountFrame(_Unwind_Context*, void* count) {
  ++*static_cast<int*>(count);
  return _URC_NO_REASON;
}

}  // namespace
#endif

// Kept through the link-time optimiser (used), though nothing calls it.
extern "C" __attribute__((used)) int NxEhMembersProbe() {
#if defined(NX_PROBE_RETHROW)
  try {
    std::rethrow_exception(std::current_exception());
  } catch (...) {
    return 1;
  }
#elif defined(NX_PROBE_BACKTRACE)
  int frames = 0;
  _Unwind_Backtrace(CountFrame, &frames);
  return frames;
#endif
  return 0;
}
