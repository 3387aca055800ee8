/* A counted loop: its conditional jump goes back to the loop head. */
__attribute__((noinline)) long sum_scaled(const long *a, long n) {
  long s = 0;
  for (long i = 0; i < n; i++) s += a[i] * 3;
  return s;
}

int main(int argc, char **argv) {
  (void)argv;
  static const long values[] = {4, 8, 15, 16, 23, 42};
  return (int)sum_scaled(values, argc + 2);
}
