// Planted for the format check: two statements on one line, braces apart.
int planted( int a ) { int b = a;   return b ; }
