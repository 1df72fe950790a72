/* The sample program's shared types: a list of shapes, each with a
   position, a size and its drawing style packed into bit fields. */
#ifndef SAMPLE_H
#define SAMPLE_H

enum shape_kind { SQUARE, CIRCLE, TRIANGLE = 4 };

struct point {
    float x;
    float y;
};

struct style {
    unsigned int visible : 1;
    unsigned int layer : 3;
    signed int depth : 5;
    unsigned int color : 12;
};

struct shape {
    char name[8];
    enum shape_kind kind;
    struct point at;
    float size;
    struct style style;
    struct shape *next;
};

#define MAX_SHAPES 6

/* shapes.c: the list and its geometry */
struct shape *shape_push(struct shape *list, struct shape *s);
int list_length(const struct shape *list);
float shape_area(const struct shape *s);
float total_area(const struct shape *list);
const struct shape *largest(const struct shape *list);
void move_all(struct shape *list, struct point by);

/* text.c: console output through the target's service calls */
void put_text(const char *s);
void put_int(int v);
void put_fixed(float v);
void put_line(const char *label, float v);

#endif
