/* A disk that runs full under a test: preloaded (LD_PRELOAD), it makes writes and flushes of the
 * files whose path contains $QS_IOFAULT_FILE fail with ENOSPC while the file $QS_IOFAULT_SWITCH
 * exists. Everything else goes through untouched. The test creates and removes the switch file to
 * fill and empty the disk at the moment it wants, inside the database engine's own I/O. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static int Refused(int AFd)
{
    const char *file = getenv("QS_IOFAULT_FILE");
    const char *sw = getenv("QS_IOFAULT_SWITCH");
    if (!file || !*file || !sw || !*sw)
        return 0;
    struct stat st;
    if (stat(sw, &st) != 0)
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", AFd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strstr(path, file) != NULL;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void *buf, size_t count)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(write)(fd, buf, count);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(pwrite)(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off64_t offset)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(pwrite64)(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec *iov, int iovcnt)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(writev)(fd, iov, iovcnt);
}

ssize_t pwritev(int fd, const struct iovec *iov, int iovcnt, off_t offset)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(pwritev)(fd, iov, iovcnt, offset);
}

int fsync(int fd)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(fsync)(fd);
}

int fdatasync(int fd)
{
    if (Refused(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return NEXT(fdatasync)(fd);
}
