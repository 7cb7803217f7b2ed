#include <iostream>

#include "cli.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    const int code = nitro::app::run(argc, argv, std::cout, std::cerr);
#if defined(__SANITIZE_ADDRESS__)
    // The checked build looks for leaks here, with the GL driver's threads
    // idle, rather than during exit while the driver takes them down.
    __lsan_do_leak_check();
#endif
    return code;
}
