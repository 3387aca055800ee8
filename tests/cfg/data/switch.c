/* A dense switch: gcc dispatches it through a jump table. */
__attribute__((noinline)) int dispatch(int op, int a, int b) {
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

int main(int argc, char **argv) {
  (void)argv;
  return dispatch(argc, argc * 3, 5);
}
