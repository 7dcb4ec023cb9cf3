#include <cstdio>

int main() {
    std::puts("fieldops");
    return 0;
}
