// Planted for the format check: formatted as the house style has it.
int kept(int a) { return a; }
