/* Start-up code of the sample, the program fixtures and the programs of
   scripts/build-program.sh: the runtime's crt0.S with its code in .text,
   linked first, since the .mdebug and ECOFF records of a file take their
   addresses from its .text. The boot (or the debugger's first resume)
   lands here with SP set by the monitor; a plain boot leaves SP 0, and
   then the stack top of the linker script is taken. Clears .bss, enables
   interrupts with line 6 (breaks, samples and ROM traps reach the
   monitor), calls main, and ends with BREAK, a debugger stop. */
    .set noreorder
    .text
    .globl _start
    .ent _start
_start:
    bnez    $sp, 1f
    nop
    la      $sp, __stack_top
1:
    la      $t0, __bss_start
    la      $t1, __bss_end
2:
    beq     $t0, $t1, 3f
    nop
    sw      $zero, 0($t0)
    b       2b
    addiu   $t0, $t0, 4
3:
    mfc0    $t0, $12
    nop
    ori     $t0, $t0, 0x4001            /* IE | IM6 */
    mtc0    $t0, $12
    nop
    jal     main
    nop
    break
4:
    b       4b
    nop
    .end _start
