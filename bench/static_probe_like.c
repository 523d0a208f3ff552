// A static program that answers like the permission probe and does nothing else: it reads no
// privacy answers and loads no library. The child of kc_floor_loop.

#include <unistd.h>

int main() {
    static const char line[] = "{\"screen_recording\":true,\"accessibility\":1}\n";
    const ssize_t length = sizeof line - 1;
    return ::write(STDOUT_FILENO, line, length) == length ? 0 : 1;
}
