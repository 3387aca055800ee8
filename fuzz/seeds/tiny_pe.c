/* A PE program without the C runtime: one import, one export, a loop. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned);
__declspec(dllexport) int twice(int x) { return x * 2; }
void start(void) {
  int s = 0;
  for (int i = 0; i < 10; ++i) s += twice(i);
  ExitProcess(s);
}
