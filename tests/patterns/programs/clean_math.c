/* A clean program: matrix products, a prime sieve, a binary search and a
   checksum that is not a known hash. Its matches are pinned in clean-counts. */
#include <stdio.h>
#include <stdlib.h>

#define N 24

static double a[N][N], b[N][N], c[N][N];

static void multiply(void) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      double s = 0;
      for (int k = 0; k < N; k++) s += a[i][k] * b[k][j];
      c[i][j] = s;
    }
}

static int sieve(int limit, int *primes) {
  char *composite = calloc((size_t)limit + 1, 1);
  int n = 0;
  if (!composite) return 0;
  for (int i = 2; i <= limit; i++) {
    if (composite[i]) continue;
    primes[n++] = i;
    for (long j = (long)i * i; j <= limit; j += i) composite[j] = 1;
  }
  free(composite);
  return n;
}

static int find(const int *v, int n, int key) {
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (v[mid] == key) return mid;
    if (v[mid] < key) lo = mid + 1; else hi = mid - 1;
  }
  return -1;
}

static unsigned checksum(const int *v, int n) {
  unsigned s = 0;
  for (int i = 0; i < n; i++) s = s * 31 + (unsigned)v[i];
  return s;
}

int main(int argc, char **argv) {
  int limit = argc > 1 ? atoi(argv[1]) : 1000;
  if (limit < 2 || limit > 10000000) { fprintf(stderr, "bad limit\n"); return 2; }
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) { a[i][j] = i + j; b[i][j] = i - j; }
  multiply();
  int *primes = malloc(sizeof(int) * (size_t)limit);
  if (!primes) return 1;
  int n = sieve(limit, primes);
  printf("%d primes, last %d, index of 97: %d, checksum %u, c[3][5] = %g\n", n, n ? primes[n - 1] : 0,
         find(primes, n, 97), checksum(primes, n), c[3][5]);
  free(primes);
  return 0;
}
