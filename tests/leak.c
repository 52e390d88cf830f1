/*
 * leak: loses a block of memory and exits 0, for the memory checker of
 * the tests to find, so that a checker that finds nothing is noticed.
 * The loss is the point: the linters are told so where they see it.
 */
#include <stdlib.h>

int
main(void)
{
	/* volatile, so that the compiler keeps the block and its loss. */
	char *volatile lost = malloc(64);

	if (lost == NULL)
		return 1;
	lost[0] = 1;
	/* cppcheck-suppress memleak */
	lost = NULL;
	return 0; /* NOLINT(clang-analyzer-unix.Malloc) */
}
