/* The work of runbench's program: CRC-32 over pseudo-random data and a
   shell sort of pseudo-random numbers, round after round, folded into one
   check value. Plain C that builds for the console (runwork.c) and for the
   host (runbench computes the value the console must leave). */
#ifndef RUNWORK_H
#define RUNWORK_H

#define RUNWORK_ROUNDS 620
#define RUNWORK_BYTES 8192
#define RUNWORK_COUNT 2048

struct runwork_state {
    unsigned int table[256];
    unsigned char data[RUNWORK_BYTES];
    int v[RUNWORK_COUNT];
};

static unsigned int runwork_crc(const struct runwork_state* w, const unsigned char* p, unsigned int n) {
    unsigned int c = 0xFFFFFFFFu;
    while (n--) c = w->table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

static void runwork_shell_sort(int* a, int n) {
    int gap, i, j, t;
    for (gap = n / 2; gap > 0; gap /= 2)
        for (i = gap; i < n; ++i) {
            t = a[i];
            for (j = i; j >= gap && a[j - gap] > t; j -= gap) a[j] = a[j - gap];
            a[j] = t;
        }
}

/* The check value of rounds rounds. */
static unsigned int runwork(struct runwork_state* w, int rounds) {
    unsigned int i, k, c, s = 1, check = 0;
    int r;
    for (i = 0; i < 256; ++i) {
        c = i;
        for (k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        w->table[i] = c;
    }
    for (r = 0; r < rounds; ++r) {
        for (i = 0; i < RUNWORK_BYTES; ++i) {
            s = s * 1103515245u + 12345u;
            w->data[i] = (unsigned char)(s >> 16);
        }
        check ^= runwork_crc(w, w->data, RUNWORK_BYTES);
        for (i = 0; i < RUNWORK_COUNT; ++i) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            w->v[i] = (int)s;
        }
        runwork_shell_sort(w->v, RUNWORK_COUNT);
        check = check * 31u + (unsigned int)w->v[RUNWORK_COUNT / 2] + (unsigned int)w->v[0];
    }
    return check;
}

#endif
