/* Imported APIs called through the import address table (dllimport). */
#include <windows.h>
int main(void) {
  HANDLE h = CreateFileW(L"x", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  void* p = VirtualAlloc(NULL, 4096, MEM_COMMIT, PAGE_READWRITE);
  return h == INVALID_HANDLE_VALUE || p == NULL;
}
