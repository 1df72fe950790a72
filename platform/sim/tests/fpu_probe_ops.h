/* The operations the FPU probe program runs, shared by the MIPS program
   (fpu_probe.c) and the test that replays its records. X(mnemonic with
   operands, format, function code). The probe keeps fs in $f0, ft in $f2
   and fd in $f4. Plain C: the cross compiler reads it too. */
#define FPU_PROBE_ARITH(X, f, F) \
    X("add." f " $f4,$f0,$f2", F, 0) X("sub." f " $f4,$f0,$f2", F, 1) \
    X("mul." f " $f4,$f0,$f2", F, 2) X("div." f " $f4,$f0,$f2", F, 3) \
    X("sqrt." f " $f4,$f0", F, 4) X("abs." f " $f4,$f0", F, 5) \
    X("mov." f " $f4,$f0", F, 6) X("neg." f " $f4,$f0", F, 7) \
    X("round.l." f " $f4,$f0", F, 8) X("trunc.l." f " $f4,$f0", F, 9) \
    X("ceil.l." f " $f4,$f0", F, 10) X("floor.l." f " $f4,$f0", F, 11) \
    X("round.w." f " $f4,$f0", F, 12) X("trunc.w." f " $f4,$f0", F, 13) \
    X("ceil.w." f " $f4,$f0", F, 14) X("floor.w." f " $f4,$f0", F, 15) \
    X("cvt.w." f " $f4,$f0", F, 36) X("cvt.l." f " $f4,$f0", F, 37) \
    X("c.f." f " $f0,$f2", F, 48) X("c.un." f " $f0,$f2", F, 49) \
    X("c.eq." f " $f0,$f2", F, 50) X("c.ueq." f " $f0,$f2", F, 51) \
    X("c.olt." f " $f0,$f2", F, 52) X("c.ult." f " $f0,$f2", F, 53) \
    X("c.ole." f " $f0,$f2", F, 54) X("c.ule." f " $f0,$f2", F, 55) \
    X("c.sf." f " $f0,$f2", F, 56) X("c.ngle." f " $f0,$f2", F, 57) \
    X("c.seq." f " $f0,$f2", F, 58) X("c.ngl." f " $f0,$f2", F, 59) \
    X("c.lt." f " $f0,$f2", F, 60) X("c.nge." f " $f0,$f2", F, 61) \
    X("c.le." f " $f0,$f2", F, 62) X("c.ngt." f " $f0,$f2", F, 63)

#define FPU_PROBE_OPS(X) \
    FPU_PROBE_ARITH(X, "s", 16) FPU_PROBE_ARITH(X, "d", 17) \
    X("cvt.d.s $f4,$f0", 16, 33) X("cvt.s.d $f4,$f0", 17, 32) \
    X("cvt.s.w $f4,$f0", 20, 32) X("cvt.d.w $f4,$f0", 20, 33) \
    X("cvt.s.l $f4,$f0", 21, 32) X("cvt.d.l $f4,$f0", 21, 33)
