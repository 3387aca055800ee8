/* A function with a stack buffer, built with stack protection: it checks
   the canary before it returns. */
#include <string.h>

__attribute__((noinline)) int copy_and_sum(const char *src) {
  char buf[64];
  strncpy(buf, src, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  int s = 0;
  for (const char *p = buf; *p; p++) s += *p;
  return s;
}

int main(int argc, char **argv) {
  return copy_and_sum(argc > 1 ? argv[1] : "canary") & 0x7f;
}
