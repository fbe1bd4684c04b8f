// Stands in for gnuplot in the tests. FAKE_GNUPLOT_MODE chooses:
//   "exit"   - ends at once, as gnuplot does without a display;
//   "stall"  - never reads its input, and ends when the input is closed;
//   "record" - writes the numbers of its open descriptors to FAKE_GNUPLOT_FDS
//              and copies its standard input to FAKE_GNUPLOT_LOG until the end.
#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  const char* mode = std::getenv("FAKE_GNUPLOT_MODE");
  if (mode == nullptr || std::strcmp(mode, "exit") == 0) return 0;
  if (std::strcmp(mode, "stall") == 0) {
    pollfd input{0, 0, 0};  // no events asked: only the hang-up is reported
    while (poll(&input, 1, -1) >= 0 && !(input.revents & (POLLHUP | POLLERR))) {
    }
    return 0;
  }

  if (const char* fdsPath = std::getenv("FAKE_GNUPLOT_FDS")) {
    DIR* dir = opendir("/proc/self/fd");
    std::FILE* out = std::fopen(fdsPath, "w");
    if (dir != nullptr && out != nullptr) {
      int own = dirfd(dir);
      int outFd = fileno(out);
      while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd != own && fd != outFd) std::fprintf(out, "%d\n", fd);
      }
    }
    if (dir != nullptr) closedir(dir);
    if (out != nullptr) std::fclose(out);
  }
  const char* logPath = std::getenv("FAKE_GNUPLOT_LOG");
  std::FILE* log = logPath ? std::fopen(logPath, "w") : nullptr;
  char buffer[4096];
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) > 0) {
    if (log != nullptr) {
      std::fwrite(buffer, 1, static_cast<size_t>(n), log);
      std::fflush(log);
    }
  }
  if (log != nullptr) std::fclose(log);
  return 0;
}
