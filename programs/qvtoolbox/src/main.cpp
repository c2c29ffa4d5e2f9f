// qvtoolbox: the printer tool box.
#include <windows.h>

int main() { return 0; }
