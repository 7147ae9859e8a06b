// Test image of the image core: main executes a permanently undefined
// instruction.
int main(void) {
    __asm volatile("udf #0");
    for (;;) {
    }
}
