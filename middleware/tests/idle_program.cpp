// A program that only waits to be stopped, whatever its arguments: a child
// for the launcher that starts no thread of its own, so that a test can
// count every process of a user. It says "idle" once it runs.
#include <unistd.h>

#include <cstdio>

int main() {
  std::printf("idle\n");
  std::fflush(stdout);
  for (;;) pause();
}
