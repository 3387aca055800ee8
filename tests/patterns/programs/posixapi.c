/* Process creation and executable memory on Linux, through the C library. */
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#define ROUTINE __attribute__((noinline, noclone, used))

ROUTINE int run_shell(const char *cmd) {
  pid_t pid = fork();
  if (pid == 0) {
    char *const argv[] = {"/bin/sh", "-c", (char *)cmd, 0};
    execve("/bin/sh", argv, 0);
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

ROUTINE int run_system(const char *cmd) { return system(cmd); }

ROUTINE void *make_executable(void *code, size_t len) {
  if (mprotect(code, len, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return 0;
  return code;
}

ROUTINE void *map_executable(const void *payload, size_t len) {
  void *p = mmap(0, len, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  memcpy(p, payload, len);
  return p;
}

/* Only one tracer may attach: a process that traces itself keeps debuggers out. */
ROUTINE int refuse_debugger(void) { return ptrace(PTRACE_TRACEME, 0, 0, 0) < 0; }

int main(int argc, char **argv) {
  static unsigned char code[4096] __attribute__((aligned(4096))) = {0xc3};
  int r = 0;
  if (argc > 2) r += run_shell(argv[1]) + run_system(argv[2]);
  if (argc > 3) r += make_executable(code, sizeof code) != 0;
  if (argc > 4) r += map_executable(code, 16) != 0;
  r += refuse_debugger();
  return r;
}
