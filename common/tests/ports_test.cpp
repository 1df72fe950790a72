// The link's ports in force: fixed without a base, three from a base.
#include "common/wire.h"
#include <gtest/gtest.h>

TEST(LinkPorts, FixedWithoutABaseAndThreeFromOne) {
    // The longest value is 2^64 times 10^7 plus 24000, which would wrap to 24000 in 64 bits; the
    // limit check after each digit refuses it at 184467.
    struct Row {
        const char* value;             // nullptr: unset
        bool ok;
        u16 crt, key, ack;
    } rows[] = {
        {nullptr, true, 2761, 2762, 2763},
        {"", true, 2761, 2762, 2763},
        {"1", true, 1, 2, 3},
        {"24000", true, 24000, 24001, 24002},
        {"65533", true, 65533, 65534, 65535},
        {"0", false, 2761, 2762, 2763},
        {"65534", false, 2761, 2762, 2763},
        {"184467440737095516160024000", false, 2761, 2762, 2763},
        {"24000x", false, 2761, 2762, 2763},
        {" 24000", false, 2761, 2762, 2763},
        {"-1", false, 2761, 2762, 2763},
        {"+24000", false, 2761, 2762, 2763},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "unset");
        if (row.value) setenv(PORT_BASE_ENV, row.value, 1);
        else unsetenv(PORT_BASE_ENV);
        // Ports no row expects, so a refused value must show the fixed ports put back, not the
        // caller's old ones.
        link_ports p{7, 8, 9};
        EXPECT_EQ(link_ports_get(p), row.ok);
        EXPECT_EQ(p.crt, row.crt);
        EXPECT_EQ(p.key, row.key);
        EXPECT_EQ(p.ack, row.ack);
    }
    // The environment belongs to the whole process; the last row's value would otherwise reach
    // later tests.
    unsetenv(PORT_BASE_ENV);
}
