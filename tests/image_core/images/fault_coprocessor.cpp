// Test image of the image core: main executes a floating-point instruction,
// which the Cortex-M3 does not have.
int main(void) {
    __asm volatile(".inst.w 0xee300a20");  // vadd.f32 s0, s0, s1
    for (;;) {
    }
}
