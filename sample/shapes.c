/* The list of shapes and its geometry. */
#include "sample.h"

static const float PI = 3.14159265f;

struct shape *shape_push(struct shape *list, struct shape *s)
{
    /* The caller's own node is linked in at the front, so the list runs in reverse order of
       pushing. A node must not be pushed while it is in the list: pushing the head again would
       make it its own successor, and the walks below would not end. */
    s->next = list;
    return s;
}

int list_length(const struct shape *list)
{
    int n = 0;
    while (list) {
        n++;
        list = list->next;
    }
    return n;
}

static float square(float side)
{
    return side * side;
}

float shape_area(const struct shape *s)
{
    switch (s->kind) {
    case SQUARE:
        return square(s->size);
    case CIRCLE:
        return PI * square(s->size);
    case TRIANGLE:
        return square(s->size) * 0.4330127f;    /* sqrt(3) / 4 */
    }
    return 0.0f;
}

float total_area(const struct shape *list)
{
    float sum = 0.0f;
    for (; list; list = list->next) {
        if (list->style.visible) {
            float a = shape_area(list);
            sum += a;
        }
    }
    return sum;
}

const struct shape *largest(const struct shape *list)
{
    const struct shape *best = list;
    /* Below any area, so even a shape of area 0 replaces it. On a tie the earlier shape stays,
       hidden shapes count too, and an empty list gives null. */
    float best_area = -1.0f;
    while (list) {
        float a = shape_area(list);
        if (a > best_area) {
            best = list;
            best_area = a;
        }
        list = list->next;
    }
    return best;
}

void move_all(struct shape *list, struct point by)
{
    struct shape *s;
    for (s = list; s; s = s->next) {
        s->at.x += by.x;
        s->at.y += by.y;
        /* Five signed bits hold -16 to 15, so the step down wraps by hand: -3 becomes -4, and -16
           becomes 15. */
        s->style.depth = s->style.depth > -16 ? s->style.depth - 1 : 15;
    }
}
