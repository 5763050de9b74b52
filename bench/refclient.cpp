// The bare serial client that the whole-process benchmarks set beside Drivant: the same dialogue
// with the device simulator (a read request, its reply, the commands delay, the next request)
// and nothing else: no window, no log, no parsing beyond the CR that ends a reply.
//
//   refclient PORT DELAY_MS CODE...

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads until the CR that ends a reply; gives up after a second without bytes (the console's
// reply time-out) or when the port is gone.
void readReply(int fd)
{
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            return;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0 || memchr(buffer, '\r', size_t(n)))
            return;
    }
}

void sleepMs(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: refclient PORT DELAY_MS CODE...\n");
        return 2;
    }
    const long delayMs = strtol(argv[2], nullptr, 10);
    std::vector<std::string> requests;
    for (int i = 3; i < argc; ++i)
        requests.push_back(std::string("J") + argv[i] + "\r");

    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    cfsetspeed(&mode, B115200);
    tcsetattr(fd, TCSANOW, &mode);

    // Runs until it is killed (the benchmark ends it with SIGTERM).
    for (size_t next = 0;; next = (next + 1) % requests.size()) {
        const std::string &request = requests[next];
        if (write(fd, request.data(), request.size()) != ssize_t(request.size()))
            return 1;
        readReply(fd);
        if (delayMs > 0)
            sleepMs(delayMs);
    }
}
