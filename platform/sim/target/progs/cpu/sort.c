/* Sorting seeded integers four ways (quicksort, merge sort, heap sort,
   insertion sort) and printing checks of the results. */
#include "qzrt.h"

/* The scratch array tmp has this size too, so merge can take at most COUNT elements. */
#define COUNT 1500

static s32 orig[COUNT], a[COUNT], tmp[COUNT];

/* Sorts v[lo..hi], both ends included; an empty or one-element range returns at once. The pivot is
   copied by value because the swaps may move its element. */
static void quick(s32* v, int lo, int hi) {
    while (lo < hi) {
        s32 p = v[(lo + hi) / 2], t;
        int i = lo, j = hi;
        /* The inner scans need no bounds tests: the pivot stops both on the first pass, and
           swapped elements do so afterwards. */
        while (i <= j) {
            while (v[i] < p) ++i;
            while (v[j] > p) --j;
            /* Elements equal to the pivot are swapped too, so both indices step on and runs of
               duplicates cannot stall the loop. */
            if (i <= j) { t = v[i]; v[i] = v[j]; v[j] = t; ++i; --j; }
        }
        /* Recursing into the smaller part and looping on the larger keeps the stack depth
           logarithmic. */
        if (j - lo < hi - i) { quick(v, lo, j); lo = i; }
        else { quick(v, i, hi); hi = j; }
    }
}

static void merge(s32* v, int n) {
    int w, i;
    for (w = 1; w < n; w *= 2) {
        for (i = 0; i < n; i += 2 * w) {
            /* Clamping to n handles a short tail: with n = 1500, w = 512 and i = 1024, m and r are
               both 1500, so the right run is empty and the left one is just copied. */
            int l = i, m = i + w < n ? i + w : n, r = i + 2 * w < n ? i + 2 * w : n, x = l, y = m, k = l;
            while (x < m && y < r) tmp[k++] = v[x] <= v[y] ? v[x++] : v[y++];
            while (x < m) tmp[k++] = v[x++];
            while (y < r) tmp[k++] = v[y++];
        }
        for (i = 0; i < n; ++i) v[i] = tmp[i];
    }
}

static void sift(s32* v, int root, int n) {
    for (;;) {
        int c = 2 * root + 1;
        s32 t;
        if (c >= n) return;
        /* The larger child must move up, or the new parent would be smaller than its other child. */
        if (c + 1 < n && v[c + 1] > v[c]) ++c;
        if (v[root] >= v[c]) return;
        t = v[root]; v[root] = v[c]; v[c] = t;
        root = c;
    }
}

static void heap(s32* v, int n) {
    int i;
    s32 t;
    /* Starts at the last parent, 749 for 1500 elements, whose only child is 1499; going down to 0
       means both subtrees are heaps before each sift. */
    for (i = n / 2 - 1; i >= 0; --i) sift(v, i, n);
    for (i = n - 1; i > 0; --i) { t = v[0]; v[0] = v[i]; v[i] = t; sift(v, 0, i); }
}

static void insertion(s32* v, int n) {
    int i, j;
    for (i = 1; i < n; ++i) {
        s32 x = v[i];
        /* Testing j first keeps v[-1] from being read; when x is the smallest so far, j ends at -1
           and x goes to v[0]. */
        for (j = i - 1; j >= 0 && v[j] > x; --j) v[j + 1] = v[j];
        v[j + 1] = x;
    }
}

static void report(const char* name) {
    u32 h = 0, ok = 1;
    int i;
    for (i = 0; i < COUNT; ++i) {
        /* The hash depends on order and wraps modulo 2^32, so all four sorts must print the same
           value. */
        h = h * 31 + (u32)a[i];
        if (i && a[i - 1] > a[i]) ok = 0;
    }
    out_str(name);
    out_str(ok ? " sorted " : " unsorted ");
    out_hex(h, 8);
    out_char(' ');
    out_hex((u32)a[0], 8);
    out_char(' ');
    out_hex((u32)a[COUNT / 2], 8);
    out_char(' ');
    out_hex((u32)a[COUNT - 1], 8);
    out_char('\n');
}

static void reset(void) {
    int i;
    for (i = 0; i < COUNT; ++i) a[i] = orig[i];
}

void prog(void) {
    u32 s = 777;
    int i;
    for (i = 0; i < COUNT; ++i) {
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        /* Each fifth value is cut to 0..99, which forces duplicates among the 300 of them; the
           rest may be negative after the cast. */
        orig[i] = (s32)(i % 5 == 0 ? s % 100 : s);
    }
    reset(); quick(a, 0, COUNT - 1); report("quick");
    reset(); merge(a, COUNT); report("merge");
    reset(); heap(a, COUNT); report("heap");
    reset(); insertion(a, COUNT); report("insertion");
}
