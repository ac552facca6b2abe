#include <cstdio>

int main() {
    std::printf("beanpod %s (the window is not built yet)\n", BEANPOD_VERSION);
    return 0;
}
