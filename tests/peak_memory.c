/*
 * peak_memory FD COMMAND [ARG...]: runs COMMAND as a child and writes its
 * wait status and peak resident memory in KiB to descriptor FD, as
 * "STATUS KIB\n".
 *
 * A process started straight from a large one inherits that one's peak
 * at exec time, so the test process cannot measure the program itself;
 * started from this small process, the peak is the program's own.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int
main(int argc, char *argv[])
{
	if (argc < 3) {
		(void)fputs("usage: peak_memory FD COMMAND [ARG...]\n", stderr);
		return 2;
	}
	const int report = (int)strtol(argv[1], NULL, 10);
	const pid_t child = fork();
	if (child < 0) {
		perror("peak_memory: fork");
		return 2;
	}
	if (child == 0) {
		close(report);
		execvp(argv[2], argv + 2);
		perror(argv[2]);
		_exit(127);
	}
	int status;
	struct rusage usage;
	if (wait4(child, &status, 0, &usage) != child) {
		perror("peak_memory: wait4");
		return 2;
	}
	FILE *out = fdopen(report, "w");
	if (out == NULL ||
	    fprintf(out, "%d %ld\n", status, usage.ru_maxrss) < 0 ||
	    fclose(out) != 0) {
		perror("peak_memory: report");
		return 2;
	}
	return 0;
}
