/* Floating-point work for the CPU benchmark: a chain of particles on
   springs under gravity bouncing on a floor (single precision), and a
   double-precision matrix product whose rows are normalised again each
   round; integer/single/double conversions feed the checksum and float
   compares steer the branches. Stays clear of denormals, overflow and
   NaNs, so it runs with FCR31 at its reset value. */
#include "qzrt.h"

#ifndef ROUNDS
#define ROUNDS 40
#endif
#define N 64
#define M 12

static float px[N], py[N], vx[N], vy[N];
static double ma[M][M], mb[M][M], mc[M][M];

static double root(double x) {
    double r;
    __asm__("sqrt.d %0, %1" : "=f"(r) : "f"(x));
    return r;
}

static void step(float dt) {
    int i;
    for (i = 0; i + 1 < N; ++i) {
        const float dx = px[i + 1] - px[i], dy = py[i + 1] - py[i];
        const float d2 = dx * dx + dy * dy + 0.0625f;
        const float f = (d2 - 0.25f) / d2 * 4.0f * dt;
        vx[i] += f * dx;
        vy[i] += f * dy;
        vx[i + 1] -= f * dx;
        vy[i + 1] -= f * dy;
    }
    for (i = 0; i < N; ++i) {
        vy[i] -= 9.75f * dt;
        vx[i] *= 0.999f;
        vy[i] *= 0.999f;
        px[i] += vx[i] * dt;
        py[i] += vy[i] * dt;
        if (py[i] < 0.0f) {
            py[i] = -py[i];
            vy[i] = 0.5f - vy[i] * 0.75f;
        }
        if (px[i] > 20.0f) vx[i] = -1.0f - vx[i];
        else if (px[i] < -20.0f) vx[i] = 1.0f - vx[i];
    }
}

static double matrix(void) {
    int i, j, k;
    double trace = 0.0;
    for (i = 0; i < M; ++i)
        for (j = 0; j < M; ++j) {
            double s = 0.0;
            for (k = 0; k < M; ++k) s += ma[i][k] * mb[k][j];
            mc[i][j] = s;
        }
    for (i = 0; i < M; ++i) {
        double n = 0.0;
        for (j = 0; j < M; ++j) n += mc[i][j] * mc[i][j];
        n = n > 1e-6 ? 1.0 / root(n) : 1.0;
        for (j = 0; j < M; ++j) ma[i][j] = mc[i][j] * n + (i == j ? 0.125 : 0.0);
        trace += ma[i][i];
    }
    return trace;
}

void prog(void) {
    u32 check = 0;
    int r, i, j;
    for (i = 0; i < N; ++i) {
        px[i] = (float)(i - N / 2) * 0.5f;
        py[i] = 5.0f + (float)(i & 7);
        vx[i] = (float)((i * 7) % 11 - 5) * 0.125f;
        vy[i] = 0.0f;
    }
    for (i = 0; i < M; ++i)
        for (j = 0; j < M; ++j) {
            ma[i][j] = (double)((i * 5 + j * 3) % 7 - 3) / 7.0;
            mb[i][j] = (double)((i + 2 * j) % 5 + 1) * 0.3 - (i == j ? 2.0 : 0.0);
        }
    for (r = 0; r < ROUNDS; ++r) {
        double energy = 0.0;
        for (i = 0; i < 20; ++i) step(0.004f);
        for (i = 0; i < N; ++i) energy += (double)(vx[i] * vx[i] + vy[i] * vy[i]) + (double)py[i] * 9.75;
        check = check * 31 + (u32)(s32)(energy * 16.0);
        check ^= (u32)(s32)(matrix() * 65536.0);
        check += (u32)(s32)(float)(s32)(px[r & (N - 1)] * 256.0f);
    }
    out_str("check ");
    out_hex(check, 8);
    out_char('\n');
}
