/*
 * noting_preload: a library for LD_PRELOAD that notes each program that
 * loads it, a line of the program's path in the file beside the library
 * named as it is with ".ran" after, so that a test sees which programs
 * the caller's LD_PRELOAD reached; it needs nothing of the environment,
 * which a program may have cleared.  Built with _GNU_SOURCE, for dladdr
 * and asprintf.
 */
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void note(void) __attribute__((constructor));

/* An object of the library, which dladdr finds it by. */
static const char here;

static void
note(void)
{
	Dl_info self;
	if (dladdr(&here, &self) == 0 || self.dli_fname == NULL)
		return;
	char program[PATH_MAX];
	const ssize_t length =
	    readlink("/proc/self/exe", program, sizeof program - 1);
	if (length < 0)
		return;
	program[length] = '\0';
	char *file = NULL;
	if (asprintf(&file, "%s.ran", self.dli_fname) < 0)
		return;
	/* One short line, which the appending keeps whole. */
	FILE *noted = fopen(file, "ae");
	free(file);
	if (noted == NULL)
		return;
	(void)fprintf(noted, "%s\n", program);
	(void)fclose(noted);
}
