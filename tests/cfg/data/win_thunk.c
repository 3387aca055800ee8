/* The same APIs declared without dllimport: the calls go to the linker's
   "jmp [IAT]" thunks. */
typedef void* HANDLE;
HANDLE __stdcall CreateFileW(const unsigned short*, unsigned, unsigned, void*, unsigned, unsigned,
                             HANDLE);
void* __stdcall VirtualAlloc(void*, __SIZE_TYPE__, unsigned, unsigned);
int main(void) {
  static const unsigned short name[] = {'x', 0};
  HANDLE h = CreateFileW(name, 0x80000000u, 0, 0, 3, 0, 0);
  void* p = VirtualAlloc(0, 4096, 0x1000, 4);
  return h == (HANDLE)-1 || p == 0;
}
