/* A small program for a first debugging session: it builds a linked list
   of shapes from a table, measures them and moves them, and reports on
   the console. */
#include "sample.h"

struct shape shapes[MAX_SHAPES] = {
    { "sq1", SQUARE, { 1.0f, 2.0f }, 3.0f, { 1, 2, -3, 0x0f0 }, 0 },
    { "disc", CIRCLE, { -4.5f, 0.5f }, 1.5f, { 1, 5, 7, 0xabc }, 0 },
    { "tri", TRIANGLE, { 0.0f, 8.25f }, 4.0f, { 0, 1, -16, 0x123 }, 0 },
    { "big", SQUARE, { 10.0f, 10.0f }, 6.5f, { 1, 7, 15, 0xfff }, 0 },
};
int shape_count = 4;
struct shape *first;            /* the list, built at run time */
double history[4];              /* the total area after each step */
static int steps;

static void record(float area)
{
    history[steps % 4] = area;
    steps++;
}

int main(void)
{
    int i;
    struct point delta = { 0.5f, -1.0f };
    const struct shape *top;

    put_text("sample: building the list\n");
    for (i = 0; i < shape_count; i++)
        first = shape_push(first, &shapes[i]);
    put_text("shapes: ");
    put_int(list_length(first));
    put_text("\n");

    record(total_area(first));
    put_line("total area", (float)history[0]);
    top = largest(first);
    put_text("largest: ");
    put_text(top->name);
    put_text("\n");

    move_all(first, delta);
    put_line("first x", first->at.x);
    record(total_area(first));
    put_text("done\n");
    return steps;
}
