/* Compiler and runtime idioms that serve as anchors: stack-protected
   buffers, a dense switch, frame set-up and tail calls. */
#include <stdio.h>
#include <string.h>

#define ROUTINE __attribute__((noinline, noclone, used))

ROUTINE int protected_copy(const char *src) {
  char buf[64];
  strncpy(buf, src, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  int s = 0;
  for (const char *p = buf; *p; p++) s += *p;
  return s;
}

ROUTINE int dispatch(int op, int a, int b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a << (b & 7);
    case 4: return a ^ b;
    case 5: return a | b;
    case 6: return a & ~b;
    case 7: return a % (b | 1);
    default: return -1;
  }
}

ROUTINE int callee(int x) { return x * 7 + 1; }

/* Ends by jumping to callee once the frame is gone. */
ROUTINE int tail_caller(int x, int y) {
  int t = x * y + protected_copy("tail");
  return callee(t);
}

int main(int argc, char **argv) {
  int r = protected_copy(argc > 1 ? argv[1] : "idioms");
  r += dispatch(argc, argc * 3, 5) + tail_caller(argc, 3);
  printf("%d\n", r);
  return r & 0x7f;
}
