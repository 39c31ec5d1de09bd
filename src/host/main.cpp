// Placeholder until the host lands.
#include <cstdio>
int main() {
  std::puts("appweb");
  return 0;
}
