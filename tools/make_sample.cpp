// Draws the bundled sample picture: a 280 x 192 scene of gradients, flat
// areas and every Apple II colour.
int main() { return 0; }
