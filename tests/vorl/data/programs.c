/* Small functions with the shapes the patterns look for: loops, a switch,
   calls on error paths, buffers that get a stack protector. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int table[64];

int sum_scaled(const int* v, int n, int k) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += v[i] * k;
  return s;
}

int dispatch(int op, int a, int b) {
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return b != 0 ? a / b : 0;
    case 4: return a << (b & 7);
    case 5: return a >> (b & 7);
    case 6: return a ^ b;
    default: return 0;
  }
}

int copy_and_sum(const char* src) {
  char buf[64];
  strncpy(buf, src, sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  int s = 0;
  for (size_t i = 0; buf[i] != 0; ++i) s += buf[i];
  return s;
}

int checked(int x) {
  if (x < 0) {
    fprintf(stderr, "negative: %d\n", x);
    exit(2);
  }
  return 0;
}

int main(int argc, char** argv) {
  for (int i = 0; i < 64; ++i) table[i] = i * argc;
  int r = sum_scaled(table, 64, argc) + dispatch(argc, 7, 3);
  if (argc > 1) r += copy_and_sum(argv[1]);
  checked(r);
  printf("%d\n", r);
  return 0;
}
