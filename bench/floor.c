/*
 * The floor for start-up cost: the same dialogue as month, as a minimal
 * statically linked C program using stdio.
 */
#include <stdio.h>
#include <stdlib.h>

int
main(void)
{
	static const char *const names[] = {"January", "February", "March",
					    "April",   "May",      "June",
					    "July",    "August",   "September",
					    "October", "November", "December"};
	char line[64];
	long month = 0;

	(void)puts("Enter the number of the month");
	(void)fflush(stdout);
	if (fgets(line, sizeof line, stdin) != NULL)
		month = strtol(line, NULL, 10);
	(void)puts(month >= 1 && month <= 12 ? names[month - 1]
					     : "Don't recognize that month!");
	return fflush(stdout) == 0 ? 0 : 1;
}
