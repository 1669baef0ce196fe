// Returns a code wider than 8 bits and calls nothing of the platform.
int main() { return static_cast<int>(0xC0000409u); }
