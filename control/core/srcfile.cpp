// The source files: the buffered reader that the source lines and the
// help viewer share. One file at a time is read through the shared 4 KB
// file buffer (con.file_buf); the source file and the help file each have
// their handle.
#include "control/core/srcfile.h"
#include "control/core/hostio.h"

src_state src;

void src_defaults() { src = {}; }

void src_reset() {
    src.buf_pos = FILE_BUF_SIZE;
    src.buf_count = 0;
    src.eof = 0;
}

namespace {
void close_handle(host_fd* handle) {
    if (*handle && *handle != HOST_FD_FAIL) h_close(*handle);
    *handle = 0;
}

void end_of(host_fd* handle) {
    close_handle(handle);
    src_reset();
    src.eof = 1;
}
}  // namespace

int src_getc(host_fd* handle) {
    if (!handle || *handle == 0 || *handle == HOST_FD_FAIL) return SRC_END;
    if (src.buf_pos >= src.buf_count) {
        const int n = h_read(*handle, con.file_buf, FILE_BUF_SIZE);
        if (n <= 0) {
            end_of(handle);
            return SRC_END;
        }
        src.buf_count = n > FILE_BUF_SIZE ? FILE_BUF_SIZE : n;
        src.buf_pos = 0;
    }
    const int c = static_cast<u8>(con.file_buf[src.buf_pos++]);
    if (c == SRC_END) {
        end_of(handle);
        return SRC_END;
    }
    return c;
}

void src_close() {
    close_handle(&src.fd);
    close_handle(&src.help_fd);
    src_reset();
}
