/* Runs a program and writes its largest resident size, in KiB, to a file:
 *   peak_rss OUT PROGRAM [ARG]...
 * A child's ru_maxrss counts what its parent held when it forked, until its
 * exec; this process is small, so the program's own peak is what shows.  The
 * program keeps this process's standard streams; the exit status is its own
 * (128 + the signal when one ended it). */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss OUT PROGRAM [ARG]...\n");
        return 127;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) return 127;
    fprintf(out, "%ld\n", usage.ru_maxrss);
    fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
