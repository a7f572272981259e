// The precompiled header that every test program starts from is made with this file (tests/CMakeLists.txt).
int main() { return 0; }
