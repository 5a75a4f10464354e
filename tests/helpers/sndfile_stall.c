/* A stand-in for libsndfile whose open never returns, as the real one's does on
 * some images: it keeps reading the image it is shown through the virtual I/O
 * callbacks, so a reader that let it read a freed image would be caught.  Built
 * as libsndfile.so.1 and put first on LD_LIBRARY_PATH of a child process. */
#include <sndfile.h>
#include <time.h>

int stall_entered = 0; /* opens begun, read by the test through dlsym */

SNDFILE* sf_open_virtual(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user)
{
    (void)mode;
    (void)info;
    __atomic_add_fetch(&stall_entered, 1, __ATOMIC_SEQ_CST);
    static __thread unsigned char buffer[1 << 16];
    const struct timespec pause = {0, 20 * 1000 * 1000};
    for (;;) {
        io->seek(0, SEEK_SET, user);
        io->read(buffer, sizeof buffer, user);
        nanosleep(&pause, NULL);
    }
}

int sf_close(SNDFILE* f)
{
    (void)f;
    return 0;
}

sf_count_t sf_readf_short(SNDFILE* f, short* out, sf_count_t frames)
{
    (void)f, (void)out, (void)frames;
    return 0;
}

sf_count_t sf_readf_int(SNDFILE* f, int* out, sf_count_t frames)
{
    (void)f, (void)out, (void)frames;
    return 0;
}

sf_count_t sf_readf_float(SNDFILE* f, float* out, sf_count_t frames)
{
    (void)f, (void)out, (void)frames;
    return 0;
}
