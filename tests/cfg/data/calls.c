/* A call chain: main calls outer, outer calls middle, middle calls leaf. */
__attribute__((noinline)) int leaf(int x) { return x * 3 + 1; }
__attribute__((noinline)) int middle(int x) { return leaf(x) + leaf(x + 1) * 2; }
__attribute__((noinline)) int outer(int x) { return middle(x) * 5 + 7; }

int main(int argc, char **argv) {
  (void)argv;
  return outer(argc) & 0x7f;
}
