/* Calls of every kind that vorl-cfg names: a static function, an exported
   one, a library function through the PLT (or the GOT with -fno-plt). */
#include <stdio.h>
#include <stdlib.h>

static int __attribute__((noinline)) helper(int x) { return x * 3 + 1; }

int __attribute__((noinline)) exported(int x) {
  int s = 0;
  for (int i = 0; i < x; ++i) s += helper(i);
  return s;
}

int main(int argc, char** argv) {
  char* p = malloc(16);
  if (p == NULL) return 1;
  puts(argv[0]);
  free(p);
  return exported(argc);
}
