// Does nothing: it exists to carry the program's icon, manifest and version.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
