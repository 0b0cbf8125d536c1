// The start-up of a program: the platform's entry routine returns what WinTerminate returned
// (TRUE when all went well); the host's convention is 0 for success. Programs are linked with
// --wrap=main, so the C runtime calls this first and it calls the program's own main.
#include "core.h"

#ifdef __EMSCRIPTEN__
// A page's linker cannot wrap main: the browser build compiles the program's own main under
// the name tamsel_program_main instead, and this is the page's main.
int tamsel_program_main();

int main() {
    int result = tamsel_program_main();
    if (pm::win::host_is_open()) pm::win::the_host().close();
    return result == TRUE ? 0 : 1;
}
#else
extern "C" int __real_main(int argc, char** argv);

extern "C" int __wrap_main(int argc, char** argv) {
    int result = __real_main(argc, argv);
    if (pm::win::host_is_open()) pm::win::the_host().close();
    return result == TRUE ? 0 : 1;
}
#endif
