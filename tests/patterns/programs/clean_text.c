/* A clean program: counts words and lines of its input, sorts the words and
   prints the most frequent ones. Its matches are pinned in clean-counts. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct word { char *text; int count; };

static struct word *words;
static size_t nwords, cap;

static void add_word(const char *w, size_t n) {
  for (size_t i = 0; i < nwords; i++)
    if (strlen(words[i].text) == n && memcmp(words[i].text, w, n) == 0) { words[i].count++; return; }
  if (nwords == cap) {
    cap = cap ? cap * 2 : 64;
    words = realloc(words, cap * sizeof *words);
    if (!words) { perror("realloc"); exit(1); }
  }
  words[nwords].text = malloc(n + 1);
  if (!words[nwords].text) { perror("malloc"); exit(1); }
  memcpy(words[nwords].text, w, n);
  words[nwords].text[n] = 0;
  words[nwords].count = 1;
  nwords++;
}

static int by_count(const void *a, const void *b) {
  const struct word *x = a, *y = b;
  if (x->count != y->count) return y->count - x->count;
  return strcmp(x->text, y->text);
}

int main(int argc, char **argv) {
  FILE *f = argc > 1 ? fopen(argv[1], "r") : stdin;
  if (!f) { perror(argv[1]); return 1; }
  char line[4096];
  long lines = 0, chars = 0;
  while (fgets(line, sizeof line, f)) {
    lines++;
    size_t len = strlen(line);
    chars += (long)len;
    for (size_t i = 0; i < len;) {
      while (i < len && !isalnum((unsigned char)line[i])) i++;
      size_t start = i;
      while (i < len && isalnum((unsigned char)line[i])) { line[i] = (char)tolower((unsigned char)line[i]); i++; }
      if (i > start) add_word(line + start, i - start);
    }
  }
  qsort(words, nwords, sizeof *words, by_count);
  for (size_t i = 0; i < nwords && i < 10; i++) printf("%7d %s\n", words[i].count, words[i].text);
  printf("%ld lines, %ld characters, %zu words\n", lines, chars, nwords);
  return 0;
}
