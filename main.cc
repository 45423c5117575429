// Program entry (filled in by the program-entry component).
int main() { return 0; }
