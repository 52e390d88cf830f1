// month: ask for the number of a month and answer with its English name.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

// Tells on standard error why writing to standard output failed, and
// gives the exit status for it.  errno still holds the reason: nothing
// has run since the write.
static int
write_error()
{
	const int reason = errno;
	std::string message = "month: write error";
	if (reason != 0) {
		message += ": ";
		message += std::strerror(reason);
	}
	message += '\n';
	std::cerr << message;
	return 1;
}

int
main()
{
	std::string prompt;
	prompt = "Enter the number of the month";
	// Nobody was asked: do not wait for an answer.
	if (!(std::cout << prompt << std::endl))
		return write_error();

	int month = 0;
	std::cin >> month;
	// Where the input can be repositioned, leave it just after the
	// number, so that whoever reads it next gets the rest.
	std::cin.clear();
	std::cin.seekg(std::cin.tellg());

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
	if (!(std::cout << answer << std::endl))
		return write_error();
	return 0;
}
