// Entry point of the game (placeholder until the application framework lands).
int main() { return 0; }
