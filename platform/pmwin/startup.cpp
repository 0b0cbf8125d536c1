// The start-up of a program: the platform's entry routine returns what WinTerminate returned
// (TRUE when all went well); the host's convention is 0 for success. Programs are linked with
// --wrap=main, so the C runtime calls this first and it calls the program's own main.
//
// The exit status: main's result as C has it (0 success, anything else failure), except that
// the value that this thread's last WinTerminate returned stands for it: TRUE is 0, FALSE is
// 1. So `return WinTerminate(hab);` exits 0 when the release succeeded and 1 when it failed,
// and a `return 1` before the program has released its anchor block is a failure. (After a
// successful WinTerminate, 1 reads as its TRUE: a failure then is 2 or more.)
#include "core.h"

namespace {
int exit_status(int result) {
    int terminated = pm::win::last_terminate_result();
    if (terminated == TRUE && result == TRUE) return 0;
    if (terminated == FALSE && result == FALSE) return 1;
    return result;
}
}  // namespace

#ifdef __EMSCRIPTEN__
// A page's linker cannot wrap main: the browser build compiles the program's own main under
// the name tamsel_program_main instead, and this is the page's main.
int tamsel_program_main();

int main() {
    int result = tamsel_program_main();
    if (pm::win::host_is_open()) pm::win::the_host().close();
    return exit_status(result);
}
#else
extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv) {
    int result = __real_main(argc, argv);
    if (pm::win::host_is_open()) pm::win::the_host().close();
    return exit_status(result);
}
#endif
