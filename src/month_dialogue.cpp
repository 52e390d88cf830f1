// month: ask for the number of a month and answer with its English name.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// Tells on standard error what failed and why, and gives the exit status
// for it.
static int
failure(const char *what, int reason)
{
	std::string message = "month: ";
	message += what;
	if (reason != 0) {
		message += ": ";
		message += std::strerror(reason);
	}
	message += '\n';
	std::cerr << message;
	return 1;
}

// Writes one line and says whether it got out.  On a terminal the C
// stream under std::cout writes at the line end, inside its own flush,
// and some libraries' std::cout does not see that write fail: the C
// stream's error indicator does.
static bool
write_line(const char *line)
{
	errno = 0;
	std::cout << line << std::endl;
	return std::cout && std::ferror(stdout) == 0;
}

int
main()
{
	std::string prompt;
	prompt = "Enter the number of the month";
	// Nobody was asked: do not wait for an answer.
	if (!write_line(prompt.c_str()))
		return failure("write error", errno);

#ifdef _WIN32
	// Text mode would stop at a ^Z and get the file offset wrong where
	// the lines end in LF alone: take the bytes as they are, as other
	// systems do.  The carriage return of a CR LF is white space anyway.
	(void)_setmode(_fileno(stdin), _O_BINARY);
#endif
	int month = 0;
	errno = 0;
	std::cin >> month;
	// The end of input is no failure, but a failed read is, and so is a
	// stream gone bad, as when memory runs out: the digits taken may be
	// only part of the number.
	if (std::cin.bad() || std::ferror(stdin) != 0)
		return failure("read error", errno);

#ifndef _WIN32
	// Where the input can be repositioned, leave it just after the
	// number before answering, so that the next reader gets the rest
	// even if this run is killed at its answer: POSIX defines fflush
	// on an input stream to do that.
	// cppcheck-suppress fflushOnInputStream
	(void)std::fflush(stdin);
#else
	// Windows' fflush would throw the buffered input away; its fseek
	// repositions.
	(void)std::fseek(stdin, 0, SEEK_CUR);
#endif

	const char *answer;
	if (month == 1)
		answer = "January";
	else if (month == 2)
		answer = "February";
	else if (month == 3)
		answer = "March";
	else if (month == 4)
		answer = "April";
	else if (month == 5)
		answer = "May";
	else if (month == 6)
		answer = "June";
	else if (month == 7)
		answer = "July";
	else if (month == 8)
		answer = "August";
	else if (month == 9)
		answer = "September";
	else if (month == 10)
		answer = "October";
	else if (month == 11)
		answer = "November";
	else if (month == 12)
		answer = "December";
	else
		answer = "Don't recognize that month!";
	if (!write_line(answer))
		return failure("write error", errno);
	return 0;
}
